#pragma once

#include <QObject>
#include <QString>

// The framework's component: an owner that destroys it (the QObject parent)
// and a name (the objectName). Published properties are the Q_PROPERTY
// declarations of each class, in declaration order: the component stream
// walks them in that order.
class TComponent : public QObject
{
    Q_OBJECT
public:
    explicit TComponent(QObject* owner = nullptr) : QObject(owner) {}

    QObject* Owner() const { return parent(); }
    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
};
