#include "db/FbApi.h"

#include "platform/Cp1252.h"

#include <ibase.h>
#include <vector>

namespace Fb {

Firebird::IMaster* master()
{
    static Firebird::IMaster* const m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util()
{
    static Firebird::IUtil* const u = master()->getUtilInterface();
    return u;
}

// Any of these codes anywhere in the status vector means the attachment is dead.
static bool linkLost(const intptr_t* errors)
{
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        const intptr_t value = *p++;
        if (kind != isc_arg_gds)
            continue;
        switch (value) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_att_shutdown:
        case isc_shutdown:
            return true;
        default:
            break;
        }
    }
    return false;
}

EDatabaseError errorFrom(const Firebird::IStatus* status)
{
    const intptr_t* errors = status->getErrors();
    // formatStatus truncates silently: grow the buffer until the text fits.
    std::vector<char> buffer(1024);
    for (;;) {
        const unsigned length = util()->formatStatus(buffer.data(), unsigned(buffer.size()),
                                                     const_cast<Firebird::IStatus*>(status));
        if (length < buffer.size() - 1 || buffer.size() >= 1u << 20) {
            buffer.resize(std::min<size_t>(length, buffer.size() - 1));
            break;
        }
        buffer.resize(buffer.size() * 4);
    }
    QString message = Cp1252::decode(QByteArray(buffer.data(), qsizetype(buffer.size())));
    while (message.endsWith(u'\n'))
        message.chop(1);

    long code = 0;
    if (errors[0] == isc_arg_gds)
        code = long(errors[1]);
    char state[6] = {};
    fb_sqlstate(state, reinterpret_cast<const ISC_STATUS*>(errors));
    return EDatabaseError(message, code, QString::fromLatin1(state, qsizetype(strnlen(state, 5))),
                          linkLost(errors));
}

Status::Status() : BaseStatusWrapper(master()->getStatus()) {}

Status::~Status()
{
    status->dispose();
}

} // namespace Fb
