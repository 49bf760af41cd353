/*
 * Keeps the ordered entries together with a count of entries per live object. Each component's
 * destroyed signal is connected once, to FWatcher, and a destruction only removes the object from
 * FLive and marks the list dirty. Every reader first calls Compact, which removes all stale
 * entries in one pass. Clear disconnects the signals before deleting owned components, so those
 * deletions do not come back through Dropped.
 */
#include "stream/ComponentList.h"

#include "base/Exception.h"
#include "stream/Component.h"

#include <QPointer>
#include <algorithm>

TComponentList::TComponentList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}

TComponentList::~TComponentList()
{
    Clear();
}

void TComponentList::Compact() const
{
    if (!FDirty)
        return;
    // An entry stays only while its object is still in FLive; the stored pointer is compared,
    // never dereferenced.
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                                [this](const Entry& entry) { return !FLive.contains(entry.object); }),
                 FItems.end());
    FDirty = false;
}

int TComponentList::Count() const
{
    Compact();
    return int(FItems.size());
}

TComponent* TComponentList::Items(int index) const
{
    Compact();
    // at() raises std::out_of_range for an index outside 0..Count()-1.
    return FItems.at(size_t(index)).component;
}

int TComponentList::IndexOf(const TComponent* component) const
{
    Compact();
    const auto found = std::find_if(FItems.begin(), FItems.end(),
                                    [component](const Entry& entry) { return entry.component == component; });
    return found == FItems.end() ? -1 : int(found - FItems.begin());
}

int TComponentList::Add(TComponent* component)
{
    if (!component)
        throw Exception(QStringLiteral("Une liste de composants ne peut pas contenir un composant nul"));
    // Before a new component can take the address of a destroyed one.
    Compact();
    const QObject* object = component;
    // Only a component's first entry connects the signal; later duplicates just raise the count,
    // so one destruction reports them all together.
    if (FLive[object]++ == 0)
        QObject::connect(component, &QObject::destroyed, &FWatcher, [this](QObject* gone) { Dropped(gone); });
    FItems.push_back({component, object});
    return int(FItems.size()) - 1;
}

void TComponentList::Clear()
{
    Compact();
    // Compact has already run, so every pointer guarded here still points to a live component.
    std::vector<QPointer<TComponent>> doomed;
    for (auto it = FLive.constBegin(); it != FLive.constEnd(); ++it)
        QObject::disconnect(it.key(), &QObject::destroyed, &FWatcher, nullptr);
    if (FOwnsObjects)
        for (const Entry& entry : FItems)
            doomed.emplace_back(entry.component);
    FItems.clear();
    FLive.clear();
    // A component may destroy another listed one (its owner's children go
    // with it) or be listed twice: the guarded pointers are then null.
    for (const QPointer<TComponent>& component : doomed)
        delete component.data();
}

void TComponentList::Dropped(const QObject* object)
{
    const auto found = FLive.constFind(object);
    if (found == FLive.constEnd())
        return;
    // The reported number is the entry count, e.g. 2 for a component added twice.
    const int dropped = *found;
    FLive.erase(found);
    FDirty = true;
    if (FOnDropped)
        FOnDropped(dropped);
}
