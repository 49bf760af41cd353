#include "platform/ComponentList.h"

#include "platform/Component.h"

#include <QPointer>
#include <algorithm>

TComponentList::TComponentList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}

TComponentList::~TComponentList()
{
    Clear();
}

int TComponentList::IndexOf(const TComponent* component) const
{
    const auto found = std::find(FItems.begin(), FItems.end(), component);
    return found == FItems.end() ? -1 : int(found - FItems.begin());
}

int TComponentList::Add(TComponent* component)
{
    // One connection per component, however often it is listed.
    if (component && std::find(FItems.begin(), FItems.end(), component) == FItems.end())
        QObject::connect(component, &QObject::destroyed, &FWatcher, [this](QObject* gone) { Dropped(gone); });
    FItems.push_back(component);
    return int(FItems.size()) - 1;
}

void TComponentList::Clear()
{
    std::vector<QPointer<TComponent>> doomed;
    for (TComponent* component : FItems) {
        if (component) {
            QObject::disconnect(component, &QObject::destroyed, &FWatcher, nullptr);
            if (FOwnsObjects)
                doomed.emplace_back(component);
        }
    }
    FItems.clear();
    // A component may destroy another listed one (its owner's children go
    // with it) or be listed twice: the guarded pointers are then null.
    for (const QPointer<TComponent>& component : doomed)
        delete component.data();
}

void TComponentList::Dropped(QObject* object)
{
    const auto before = FItems.size();
    // The object is no longer a TComponent here: compare it as a QObject.
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                                [object](TComponent* item) { return static_cast<QObject*>(item) == object; }),
                 FItems.end());
    const int dropped = int(before - FItems.size());
    if (dropped > 0 && FOnDropped)
        FOnDropped(dropped);
}
