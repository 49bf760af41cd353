/*
 * Keeps a list of components inside a component's own streamed data. DefineProperties binds the
 * binary property ListCompo to ReadListCompo and WriteListCompo, and the list's drop callback
 * keeps Fcount in step when a listed component is destroyed elsewhere.
 */
#include "tools/VexListComponents.h"

#include "stream/ComponentStream.h"

#include <QIODevice>

VexListComponents::VexListComponents(QObject* owner) : VexListComponents(owner, true) {}

VexListComponents::VexListComponents(QObject* owner, bool ownsObjects)
    : TComponent(owner), FOwnsObject(ownsObjects)
{
    CreateInnerList(ownsObjects);
}

VexListComponents::~VexListComponents()
{
    // The owned components go before the base destruction.
    InnerList.reset();
}

void VexListComponents::CreateInnerList(bool ownsObjects)
{
    // ReadListCompo calls this again, so the guard keeps an existing list and its contents.
    if (InnerList)
        return;
    InnerList = std::make_unique<TComponentList>(ownsObjects);
    // Fcount goes down by the number dropped, but never below 0.
    InnerList->SetOnDropped([this](int dropped) { Fcount = qMax(0, Fcount - dropped); });
}

int VexListComponents::AddComponent(TComponent* component)
{
    const int index = InnerList->Add(component);
    ++Fcount;
    return index;
}

void VexListComponents::ReadListCompo(QIODevice& stream)
{
    CreateInnerList(FOwnsObject);
    // Fcount is whatever the stream or a caller set before this runs.
    for (int i = 0; i < Fcount; ++i) {
        // Without ownership the component is the caller's, reached through the list.
        InnerList->Add(ReadComponent(stream).release());
    }
}

void VexListComponents::WriteListCompo(QIODevice& stream)
{
    for (int i = 0; i < InnerList->Count(); ++i)
        WriteComponent(stream, *InnerList->Items(i));
}

void VexListComponents::DefineProperties(TFiler& filer)
{
    TComponent::DefineProperties(filer);
    filer.DefineBinaryProperty(
        QStringLiteral("ListCompo"), [this](QIODevice& stream) { ReadListCompo(stream); },
        [this](QIODevice& stream) { WriteListCompo(stream); }, true);
}
