/*
 * Streams the design position as two extra integer properties through DefineProperties, and gives
 * the child hooks empty base bodies, so a plain component has no children and ignores parent and
 * order calls.
 */
#include "stream/Component.h"

#include "stream/StreamErrors.h"

#include <limits>

void TComponent::SetDesignPosition(int left, int top)
{
    FDesignLeft = left;
    FDesignTop = top;
}

void TComponent::DefineProperties(TFiler& filer)
{
    auto integer = [](const StreamValue& value) {
        // Rejects non-integers and values outside int: 2147483648, for instance, raises an
        // invalid-property-value error instead of being truncated.
        if (!value.IsInteger() || value.ToInteger() < std::numeric_limits<int>::min() ||
            value.ToInteger() > std::numeric_limits<int>::max())
            throw EReadError(StreamErrorText::InvalidPropertyValue());
        return int(value.ToInteger());
    };
    // hasData is false at 0, so a zero coordinate is not written, and a read that lacks it leaves
    // the field as it was.
    filer.DefineProperty(
        QStringLiteral("Left"), [this, integer](const StreamValue& v) { FDesignLeft = integer(v); },
        [this] { return StreamValue::Integer(FDesignLeft); }, FDesignLeft != 0);
    filer.DefineProperty(
        QStringLiteral("Top"), [this, integer](const StreamValue& v) { FDesignTop = integer(v); },
        [this] { return StreamValue::Integer(FDesignTop); }, FDesignTop != 0);
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::SetChildOrder(TComponent*, int) {}
