#pragma once

#include "stream/StreamValue.h"

#include <QObject>
#include <QString>
#include <functional>

class QIODevice;
class TComponent;

// What a component hands the stream beyond its published properties: named
// values or binary blocks, read and written by the component's own callbacks.
// The reader looks a streamed name up among these when no published property
// has it; the writer writes, after the published properties and in the order
// declared, every one whose hasData is true.
class TFiler
{
public:
    using ValueReader = std::function<void(const StreamValue&)>;
    using ValueWriter = std::function<StreamValue()>;
    using BinaryReader = std::function<void(QIODevice&)>; // exactly the block's bytes
    using BinaryWriter = std::function<void(QIODevice&)>;

    virtual ~TFiler() = default;
    virtual void DefineProperty(const QString& name, ValueReader read, ValueWriter write, bool hasData) = 0;
    virtual void DefineBinaryProperty(const QString& name, BinaryReader read, BinaryWriter write,
                                      bool hasData) = 0;
};

using TGetChildProc = std::function<void(TComponent*)>;

// The framework's component: an owner that destroys it (the QObject parent)
// and a name (the objectName).
//
// Published properties are the Q_PROPERTY declarations with READ and WRITE,
// from this class down, in declaration order: the component stream walks them
// in that order. What is written follows the framework's rules: strings only
// when not empty, floating-point values only when not 0, ordinals (integers,
// booleans, enumerations, sets) always, unless the class gives the property a
// default with Q_CLASSINFO("default:<property>", "<value>"), and then only when
// the value differs from it. STORED false is never written. Other property
// types (references, sub-objects, collections) have no stream form here:
// writing one raises EWriteError.
//
// Destruction is announced by QObject::destroyed; lists that hold components
// they do not own rely on it (see TComponentList).
class TComponent : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("default:Tag", "0")
    Q_PROPERTY(QString Name READ Name WRITE SetName STORED false)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    explicit TComponent(QObject* owner = nullptr) : QObject(owner) {}

    QObject* Owner() const { return parent(); }
    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    // The design position, streamed as "Left" and "Top" only when not 0.
    int DesignLeft() const { return FDesignLeft; }
    int DesignTop() const { return FDesignTop; }
    void SetDesignPosition(int left, int top);

    // The hook for extra streamed data; overrides call the base first.
    virtual void DefineProperties(TFiler& filer);
    // The components the stream writes as this component's children, in
    // order. The base class has none.
    virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
    // Called by the reader for each child it creates, with the component in
    // whose children the child stood, and with the child's streamed position.
    virtual void SetParentComponent(TComponent* parent);
    virtual void SetChildOrder(TComponent* child, int order);

private:
    int FTag = 0;
    int FDesignLeft = 0;
    int FDesignTop = 0;
};
