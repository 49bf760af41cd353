#pragma once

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
    int Count() const { return int(FItems.size()); }
    TComponent* Items(int index) const { return FItems.at(size_t(index)); }
    int IndexOf(const TComponent* component) const;

    int Add(TComponent* component); // the new entry's index
    // Drops every entry, destroying the components when the list owns them.
    void Clear();

    // Called with the number of entries dropped whenever a component destroyed
    // elsewhere leaves the list.
    void SetOnDropped(std::function<void(int)> onDropped) { FOnDropped = std::move(onDropped); }

private:
    void Dropped(QObject* object);

    bool FOwnsObjects;
    std::vector<TComponent*> FItems;
    // Receiver of the destroyed signals; goes with the list, and their
    // connections with it.
    QObject FWatcher;
    std::function<void(int)> FOnDropped;
};
