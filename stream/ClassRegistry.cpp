/*
 * Keeps one process-wide table from case-folded class name to meta-object and factory.
 * RegisterClass fills it, and GetClass and CreateComponent look names up in it when a stream names
 * a class.
 */
#include "stream/ClassRegistry.h"

#include "stream/Component.h"
#include "stream/StreamErrors.h"

#include <QHash>
#include <QMetaObject>

namespace {

struct Registered
{
    const QMetaObject* metaObject = nullptr;
    TComponentFactory create = nullptr;
};

// Registration happens at start-up, on the one thread that streams.
QHash<QString, Registered>& registry()
{
    // A function-local static is built on first use, so registrations made from other files'
    // static initializers find it already constructed.
    static QHash<QString, Registered> classes;
    return classes;
}

QString key(const QString& className)
{
    // Case folding makes "TButton" and "tbutton" the same key, so a second class whose name
    // differs only by case also raises EFilerError.
    return className.toCaseFolded();
}

} // namespace

void RegisterClass(const QMetaObject& metaObject, TComponentFactory create)
{
    const QString name = QString::fromLatin1(metaObject.className());
    const auto found = registry().constFind(key(name));
    if (found != registry().constEnd()) {
        // Identity is by meta-object address, so only the very same class is accepted again.
        if (found->metaObject == &metaObject)
            return;
        throw EFilerError(QStringLiteral("Une classe nommée « %1 » est déjà enregistrée").arg(name));
    }
    registry().insert(key(name), Registered{&metaObject, create});
}

const QMetaObject* GetClass(const QString& className)
{
    const auto found = registry().constFind(key(className));
    return found == registry().constEnd() ? nullptr : found->metaObject;
}

TComponent* CreateComponent(const QString& className, QObject* owner)
{
    const auto found = registry().constFind(key(className));
    if (found == registry().constEnd())
        throw EClassNotFound(QStringLiteral("Class \"%1\" not found").arg(className));
    // The new component belongs to the given owner; with a null owner the caller holds it.
    return found->create(owner);
}
