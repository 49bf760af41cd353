#include "db/FbApi.h"

#include "base/Cp1252.h"
#include "db/EngineEnvironment.h"

#include <atomic>
#include <ibase.h>
#include <vector>

namespace Fb {

Firebird::IMaster* master()
{
    // The engine reads its lock folder and converts file names from its first
    // use on: the programs prepare both at start, this covers any other caller.
    static Firebird::IMaster* const m = [] {
        EngineEnvironment::PrepareLockFolder();
        EngineEnvironment::UseUtf8Characters();
        return Firebird::fb_get_master_interface();
    }();
    return m;
}

Firebird::IUtil* util()
{
    static Firebird::IUtil* const u = master()->getUtilInterface();
    return u;
}

ServerModeSetting EngineServerMode()
{
    ServerModeSetting setting;
    Firebird::IConfigManager* manager = master()->getConfigManager();
    if (const char* root = manager->getRootDirectory())
        setting.rootDirectory = QString::fromUtf8(root);
    Ref<Firebird::IFirebirdConf> conf(manager->getFirebirdConf());
    if (!conf)
        return setting;
    const unsigned key = conf->getKey("ServerMode");
    if (key == ~0u)
        return setting;
    if (const char* mode = conf->asString(key))
        setting.mode = QString::fromUtf8(mode).trimmed();
    return setting;
}

bool IsSharedServerMode(const QString& mode)
{
    for (const char* shared : {"SuperClassic", "ThreadedShared", "Classic", "MultiProcess"})
        if (mode.compare(QLatin1String(shared), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const char* embeddedProviders()
{
    // The client's version is its major number times 256 plus its minor.
    return util()->getClientVersion() >= (4u << 8) ? "Providers=Engine13" : "Providers=Engine12";
}

namespace {

std::atomic<void (*)()> signalShutdownHandler{nullptr};

int confirmShutdown(const int reason, const int /*mask*/, void* /*arg*/)
{
    if (reason != fb_shutrsn_signal)
        return 0;
    if (void (*handler)() = signalShutdownHandler.load())
        handler();
    return 1;
}

} // namespace

void CancelShutdownOnSignal(void (*onSignal)())
{
    if (signalShutdownHandler.exchange(onSignal) != nullptr)
        return;
    master(); // prepares the engine's environment first
    ISC_STATUS_ARRAY status = {};
    fb_shutdown_callback(status, confirmShutdown, fb_shut_confirmation, nullptr);
}

void ShutdownLibrary()
{
    // Every attachment is closed by then: this only ends the engine's threads
    // and files; ten seconds at most.
    fb_shutdown(10000, fb_shutrsn_app_stopped);
}

bool hasCode(const Firebird::IStatus* status, intptr_t code)
{
    const intptr_t* errors = status->getErrors();
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        const intptr_t value = *p++;
        if (kind == isc_arg_gds && value == code)
            return true;
        if (kind == isc_arg_cstring)
            ++p; // its length, then the text
    }
    return false;
}

std::vector<intptr_t> numbersOf(const Firebird::IStatus* status, intptr_t code)
{
    std::vector<intptr_t> numbers;
    bool inCode = false;
    for (const intptr_t* p = status->getErrors(); *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        const intptr_t value = *p++;
        if (kind == isc_arg_gds) {
            if (inCode)
                break;
            inCode = value == code;
        } else if (inCode && kind == isc_arg_number) {
            numbers.push_back(value);
        }
        if (kind == isc_arg_cstring)
            ++p; // its length, then the text
    }
    return numbers;
}

// Any of these codes anywhere in the status vector means the attachment is dead.
static bool linkLost(const intptr_t* errors)
{
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        const intptr_t value = *p++;
        if (kind == isc_arg_cstring)
            ++p; // its length, then the text
        if (kind != isc_arg_gds)
            continue;
        switch (value) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_att_shutdown:
        case isc_shutdown:
        // The attachment is gone on the server's side (seen right after a
        // server restart): it cannot serve again either.
        case isc_bad_db_handle:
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
