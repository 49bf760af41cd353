#pragma once

#include "stream/Component.h"
#include "stream/ComponentList.h"

#include <memory>

class QIODevice;

// A list of components stored, each as a whole image, inside its own streamed
// data: the binary property "ListCompo" holds one image per listed component,
// back to back, and `count` says how many there are.
//
// A component destroyed elsewhere leaves the list at once and takes one off
// `count`, so the data written afterwards still holds as many images as
// `count` says and reads back.
class VexListComponents : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE SetCount)
    Q_PROPERTY(bool OwnsObject READ OwnsObject WRITE SetOwnsObject)
public:
    // The constructor streaming calls: the list owns its components.
    explicit VexListComponents(QObject* owner = nullptr);
    VexListComponents(QObject* owner, bool ownsObjects);
    ~VexListComponents() override;

    // The published `count`: how many images ReadListCompo reads from the
    // streamed data. AddComponent raises it, a listed component destroyed
    // elsewhere lowers it, and a stream sets it directly; it is not the
    // number of components listed now (ItemCount()): a list read into one
    // that already held components, or a read that stopped on an error,
    // leaves the two different.
    int count() const { return Fcount; }
    void SetCount(int count) { Fcount = count; }
    // Recorded only: the list's ownership is fixed when it is made.
    bool OwnsObject() const { return FOwnsObject; }
    void SetOwnsObject(bool ownsObject) { FOwnsObject = ownsObject; }

    // Appends the component and adds 1 to `count`; returns the entry's index.
    virtual int AddComponent(TComponent* component);

    // The components listed now, in order: what WriteListCompo writes,
    // whatever `count` holds.
    int ItemCount() const { return InnerList->Count(); }
    TComponent* Items(int index) const { return InnerList->Items(index); }
    bool ListOwnsObjects() const { return InnerList->OwnsObjects(); }

    // Reads `count` images from the stream and appends their components,
    // created with no owner; `count` is not changed.
    void ReadListCompo(QIODevice& stream);
    // Writes the image of every listed component, whatever `count` holds.
    void WriteListCompo(QIODevice& stream);

    void DefineProperties(TFiler& filer) override;

private:
    void CreateInnerList(bool ownsObjects);

    int Fcount = 0;
    bool FOwnsObject = true;
    std::unique_ptr<TComponentList> InnerList;
};
