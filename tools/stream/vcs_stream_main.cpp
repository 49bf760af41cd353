#include "files/HostFile.h"
#include "files/TextFile.h"
#include "stream/Component.h"
#include "stream/ComponentStream.h"
#include "stream/StreamErrors.h"
#include "stream/StreamImage.h"
#include "stream/StreamText.h"
#include "tools/ToolClasses.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>

// vcs-stream: the binary component stream ("TPF0") for administrators and for
// checks against other implementations of the format.
namespace {

enum ExitCode { Done = 0, Failed = 1, Usage = 2 };

void printErr(const QString& text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int usage()
{
    printErr(QStringLiteral("usage : vcs-stream totext FICHIER.bin\n"
                            "        vcs-stream tobinary FICHIER.txt SORTIE.bin\n"
                            "        vcs-stream reload FICHIER.bin SORTIE.bin\n"
                            "\n"
                            "totext    affiche la forme texte de l'image de FICHIER.bin, suivie des images\n"
                            "          que portent ses valeurs ListCompo, décodées\n"
                            "tobinary  écrit l'image que décrit la forme texte de FICHIER.txt\n"
                            "reload    lit l'image en composants vivants (les classes du registre de ce\n"
                            "          programme) et les écrit de nouveau ; les fichiers journaux que\n"
                            "          l'image nomme ne sont ouverts que dans un dossier de travail\n"
                            "          (chemins relatifs et à lettre de lecteur), jamais ailleurs\n"
                            "\n"
                            "Code de sortie : 0 fait, 1 l'entrée n'a pas pu être lue ou la sortie écrite,\n"
                            "2 arguments erronés."));
    return Usage;
}

bool readFile(const QString& path, QByteArray& bytes)
{
    int error = 0;
    switch (HostFile::read(path, bytes, &error)) {
    case HostFile::ReadStatus::Ok:
        return true;
    case HostFile::ReadStatus::Missing:
        printErr(QStringLiteral("vcs-stream: %1: fichier introuvable").arg(path));
        return false;
    case HostFile::ReadStatus::Failed:
        break;
    }
    printErr(QStringLiteral("vcs-stream: %1: %2").arg(path, HostFile::systemErrorText(error)));
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (const int error = HostFile::replace(path, bytes)) {
        printErr(QStringLiteral("vcs-stream: %1: %2").arg(path, HostFile::systemErrorText(error)));
        return false;
    }
    return true;
}

void reportError(const QString& path, const Exception& error)
{
    printErr(QStringLiteral("vcs-stream: %1: %2: %3").arg(path, StreamErrorKind(error), error.Message()));
}

// Bytes after the image are no part of it; say so rather than drop them unseen.
void reportTrailing(const QString& path, const QBuffer& buffer)
{
    if (const qint64 left = buffer.size() - buffer.pos())
        printErr(
            QStringLiteral("vcs-stream: %1: %2 octets après l'image ont été ignorés").arg(path).arg(left));
}

int toText(const QString& path)
{
    QByteArray bytes;
    if (!readFile(path, bytes))
        return Failed;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        const QByteArray text = ImageToText(ReadImage(buffer)).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } catch (const Exception& error) {
        reportError(path, error);
        return Failed;
    }
    reportTrailing(path, buffer);
    return Done;
}

int toBinary(const QString& path, const QString& out)
{
    QByteArray bytes;
    if (!readFile(path, bytes))
        return Failed;
    QByteArray image;
    try {
        image = ImageBytes(TextToImage(QString::fromUtf8(bytes)));
    } catch (const Exception& error) {
        reportError(path, error);
        return Failed;
    }
    return writeFile(out, image) ? Done : Failed;
}

// Reading a log file component applies its path, which creates a missing
// file there. A reload only checks the image, so it touches no file of the
// machine for it: it works in a scratch folder (relative and drive-letter
// paths land there, with their folders, and go with it), and opening a log
// file anywhere else is refused.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        if (!FDir.isValid())
            return;
        const QString dir = QDir(FDir.path()).canonicalPath();
        qputenv("VERBANECSV2_ROOT", QFile::encodeName(dir));
        QDir::setCurrent(dir);
        TTextFile::setInjector([dir](TTextFile::Operation operation, const QString& hostPath) {
            if (operation != TTextFile::Operation::Open)
                return 0;
            const QString where = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
            if (!where.startsWith(dir + u'/'))
                return EACCES;
            // The folders it names are made there too, so the image reads as
            // it would on the machine it was made for.
            QDir().mkpath(QFileInfo(where).path());
            return 0;
        });
    }
    bool ok() const { return FDir.isValid(); }

private:
    QTemporaryDir FDir;
};

int reload(const QString& inPath, const QString& outPath)
{
    // Named before the scratch folder becomes the working directory.
    const QString path = QFileInfo(inPath).absoluteFilePath();
    const QString out = QFileInfo(outPath).absoluteFilePath();
    QByteArray bytes;
    if (!readFile(path, bytes))
        return Failed;
    const ScratchFolder scratch;
    if (!scratch.ok()) {
        printErr(QStringLiteral("vcs-stream: pas de dossier de travail pour le rechargement"));
        return Failed;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray image;
    try {
        std::unique_ptr<TComponent> component = ReadComponent(buffer);
        image = ComponentImage(*component);
    } catch (const Exception& error) {
        reportError(path, error);
        return Failed;
    }
    reportTrailing(path, buffer);
    return writeFile(out, image) ? Done : Failed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    RegisterToolClasses();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 2 && arguments[0] == u"totext")
        return toText(arguments[1]);
    if (arguments.size() == 3 && arguments[0] == u"tobinary")
        return toBinary(arguments[1], arguments[2]);
    if (arguments.size() == 3 && arguments[0] == u"reload")
        return reload(arguments[1], arguments[2]);
    return usage();
}
