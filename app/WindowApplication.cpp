/*
 * Builds the window program's QApplication while a temporary Qt message handler is installed.
 * During construction, each Qt message is copied into a local list through the file-scope
 * pointers, except a fatal one, which prints the French no-display message and exits with code 2.
 * Once construction returns, the previous handler is restored, the pointers are cleared and the
 * held messages are replayed in order through qt_message_output.
 */
#include "app/WindowApplication.h"

#include <QFileInfo>
#include <QList>
#include <cstdio>
#include <cstdlib>

namespace {

// Owns copies of the context's strings, so that a message can be replayed after the handler has
// returned.
struct Held
{
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString message;
};

QtMessageHandler previousHandler = nullptr;
QList<Held>* heldMessages = nullptr;
QString* programName = nullptr;

// While the platform starts, Qt's own notes are held back: its fatal error
// (no display) becomes ours, and the rest is passed on once it has started.
void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs(qUtf8Printable(NoDisplayMessage(*programName) + u'\n'), stderr);
        std::fflush(stderr);
        // _Exit ends the process at once, without running static destructors or atexit handlers.
        std::_Exit(2);
    }
    heldMessages->append({type, context.file, context.function, context.category, context.line, message});
}

} // namespace

QString NoDisplayMessage(const QString& program)
{
    return QStringLiteral("%1 : aucun affichage n'est disponible (la variable DISPLAY n'est pas définie ou "
                          "l'écran ne répond pas), la fenêtre ne peut pas s'ouvrir.\n"
                          "Pour créer les portes monnaies sans fenêtre, lancez CreationPortesMonnaiesBatch.")
        .arg(program);
}

std::unique_ptr<QApplication> OpenWindowApplication(int& argc, char** argv)
{
    QString program = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")).fileName();
    QList<Held> held;
    programName = &program;
    heldMessages = &held;
    previousHandler = qInstallMessageHandler(WhileStarting);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    heldMessages = nullptr;
    programName = nullptr;
    for (const Held& m : held) {
        // A null byte array came from a null context pointer, so it is passed back as null.
        const QMessageLogContext context(m.file.isNull() ? nullptr : m.file.constData(), m.line,
                                         m.function.isNull() ? nullptr : m.function.constData(),
                                         m.category.isNull() ? nullptr : m.category.constData());
        qt_message_output(m.type, context, m.message);
    }
    return application;
}
