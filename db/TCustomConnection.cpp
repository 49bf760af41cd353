/*
 * Open and Close return at once when already in the wanted state. Open runs BeforeConnect,
 * DoConnect, the attach check and then AfterConnect, in that order.
 */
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
    // FChecking keeps the check from running again while it is already running.
    if (FAttachCheck && !FChecking) {
        FChecking = true;
        try {
            FAttachCheck();
        } catch (...) {
            FChecking = false;
            // Errors from disconnecting are swallowed so that the check's own error is the one
            // rethrown.
            try {
                if (Connected())
                    DoDisconnect();
            } catch (...) {
                // the check's own error is the one to report
            }
            throw;
        }
        FChecking = false;
    }
    emit AfterConnect();
}

void TCustomConnection::Close()
{
    if (!Connected())
        return;
    DoDisconnect();
    emit AfterDisconnect();
}
