#pragma once

#include <QString>

class QMetaObject;
class QObject;
class TComponent;

// The framework's class registry: component classes by name, so that a stream
// can create the component its image names. Names match without regard to
// case. Registering the same class again does nothing; another class under a
// registered name raises EFilerError.
using TComponentFactory = TComponent* (*)(QObject* owner);

void RegisterClass(const QMetaObject& metaObject, TComponentFactory create);

template <class T> void RegisterClass()
{
    RegisterClass(T::staticMetaObject, [](QObject* owner) -> TComponent* { return new T(owner); });
}

// The registered class of that name, or nullptr.
const QMetaObject* GetClass(const QString& className);

// A new component of the named class with that owner; raises EClassNotFound
// ("Class "X" not found") for a name nobody registered.
TComponent* CreateComponent(const QString& className, QObject* owner = nullptr);
