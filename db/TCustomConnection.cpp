#include "db/TCustomConnection.h"

void TCustomConnection::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TCustomConnection::Open()
{
    if (Connected())
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    DoConnect();
    emit AfterConnect();
}

void TCustomConnection::Close()
{
    if (!Connected())
        return;
    DoDisconnect();
    emit AfterDisconnect();
}
