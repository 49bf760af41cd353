#pragma once

#include <QHash>
#include <QObject>
#include <functional>
#include <vector>

class TComponent;

// The framework's component list: an ordered list of components that drops an
// entry by itself as soon as its component is destroyed elsewhere and, when it
// owns its components, destroys them when it is cleared or destroyed. The
// ownership is fixed when the list is made.
class TComponentList
{
public:
    explicit TComponentList(bool ownsObjects = true);
    ~TComponentList();
    TComponentList(const TComponentList&) = delete;
    TComponentList& operator=(const TComponentList&) = delete;

    bool OwnsObjects() const { return FOwnsObjects; }
    int Count() const;
    TComponent* Items(int index) const;
    int IndexOf(const TComponent* component) const;

    // Appends the component (never null; it may be listed more than once) and
    // returns the new entry's index.
    int Add(TComponent* component);
    // Drops every entry, destroying the components when the list owns them.
    void Clear();

    // Called with the number of entries dropped whenever a component destroyed
    // elsewhere leaves the list.
    void SetOnDropped(std::function<void(int)> onDropped) { FOnDropped = std::move(onDropped); }

private:
    struct Entry
    {
        TComponent* component;
        const QObject* object; // the same object, compared after its destruction
    };

    void Dropped(const QObject* object);
    void Compact() const;

    bool FOwnsObjects;
    mutable std::vector<Entry> FItems;
    // Every listed component still alive, with the number of its entries.
    // Entries of destroyed ones leave FItems at the next access, so that many
    // destructions cost one pass.
    QHash<const QObject*, int> FLive;
    mutable bool FDirty = false;
    // Receiver of the destroyed signals; goes with the list, and their
    // connections with it.
    QObject FWatcher;
    std::function<void(int)> FOnDropped;
};
