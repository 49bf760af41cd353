/*
 * Reads the binary component image into live TComponent objects and writes them back out. Reading
 * runs ReadImage with a LiveBuilder, which opens one component per header: the root is created
 * through the class registry unless an instance is given, and children are created owned by the
 * root. Each property goes to a published Q_PROPERTY, matched without regard to case, or else to
 * the DefineProperties definition a FindingFiler picks out. Writing walks each component's stored
 * published properties in meta-object order, keeps only what storedValue returns, then adds the
 * CollectingFiler's definitions, then recurses through GetChildren.
 */
#include "stream/ComponentStream.h"

#include "base/Cp1252.h"
#include "stream/ClassRegistry.h"
#include "stream/Component.h"
#include "stream/StreamErrors.h"
#include "stream/StreamImage.h"

#include <QBuffer>
#include <QMetaEnum>
#include <QMetaProperty>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void invalidValue()
{
    throw EReadError(StreamErrorText::InvalidPropertyValue());
}

// Published: declared from TComponent down (QObject's objectName is not), with
// READ and WRITE.
bool isPublished(const QMetaProperty& property)
{
    return property.isReadable() && property.isWritable();
}

int firstPublished()
{
    // Properties below this index are QObject's own (objectName), so every scan starts after them.
    return QObject::staticMetaObject.propertyCount();
}

std::optional<QMetaProperty> findPublished(const QObject& object, const QByteArray& name)
{
    const QMetaObject* meta = object.metaObject();
    for (int i = firstPublished(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // The first match in index order wins, and in the meta-object base-class properties come
        // before derived ones.
        if (isPublished(property) && qstricmp(property.name(), name.constData()) == 0)
            return property;
    }
    return std::nullopt;
}

// The reader's view of DefineProperties: the one definition of that name.
class FindingFiler : public TFiler
{
public:
    explicit FindingFiler(const QByteArray& name) : FName(Cp1252::decode(name)) {}

    void DefineProperty(const QString& name, ValueReader read, ValueWriter, bool) override
    {
        // Once a definition has matched, later ones of the same name are ignored, so the first one
        // declared is the one that reads.
        if (!Found() && name.compare(FName, Qt::CaseInsensitive) == 0)
            FRead = std::move(read);
    }
    void DefineBinaryProperty(const QString& name, BinaryReader read, BinaryWriter, bool) override
    {
        if (!Found() && name.compare(FName, Qt::CaseInsensitive) == 0)
            FReadBinary = std::move(read);
    }
    bool Found() const { return FRead || FReadBinary; }

    ValueReader FRead;
    BinaryReader FReadBinary;

private:
    QString FName;
};

// The writer's view: every definition that has data, in declaration order.
class CollectingFiler : public TFiler
{
public:
    struct Definition
    {
        QString name;
        ValueWriter write;
        BinaryWriter writeBinary;
    };

    void DefineProperty(const QString& name, ValueReader, ValueWriter write, bool hasData) override
    {
        // A definition without data is not kept at all, so neither its name nor a value is
        // written.
        if (hasData)
            FDefinitions.push_back({name, std::move(write), nullptr});
    }
    void DefineBinaryProperty(const QString& name, BinaryReader, BinaryWriter write, bool hasData) override
    {
        if (hasData)
            FDefinitions.push_back({name, nullptr, std::move(write)});
    }

    std::vector<Definition> FDefinitions;
};

int enumValue(const QMetaEnum& enumerator, const QByteArray& key)
{
    // Keys compare without regard to case; no match raises an invalid-property-value error, which
    // is why no return follows the loop.
    for (int i = 0; i < enumerator.keyCount(); ++i)
        if (qstricmp(enumerator.key(i), key.constData()) == 0)
            return enumerator.value(i);
    invalidValue();
}

qint64 integerIn(const StreamValue& value, qint64 low, qint64 high)
{
    qint64 number = 0;
    if (value.IsInteger())
        number = value.ToInteger();
    else if (value.type == TValueType::vaQWord &&
             value.ToQWord() <= quint64(std::numeric_limits<qint64>::max()))
        number = qint64(value.ToQWord());
    else
        invalidValue();
    // A Short property given 40000, for example, passes the type check but fails this test against
    // -32768..32767.
    if (number < low || number > high)
        invalidValue();
    return number;
}

template <typename T> qint64 integerOf(const StreamValue& value)
{
    return integerIn(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

double floatOf(const StreamValue& value)
{
    switch (value.type) {
    case TValueType::vaExtended:
        return double(value.ToExtended());
    case TValueType::vaSingle:
        return value.ToSingle();
    case TValueType::vaCurrency:
        // Currency is fixed-point scaled by 10000, so 12345 becomes 1.2345.
        return double(value.ToCurrency()) / 10000.0;
    case TValueType::vaDate:
        return value.ToDate();
    default:
        // Any other type must be an integer: 5 stored as a small integer gives 5.0, while strings
        // or sets raise an error.
        return double(integerOf<qint64>(value));
    }
}

void applyValue(TComponent& component, const QMetaProperty& property, const StreamValue& value)
{
    QVariant converted;
    if (property.isEnumType()) {
        const QMetaEnum enumerator = property.enumerator();
        int number = 0;
        // The members' values are OR-ed together: A (1) and B (4) give 5, an empty set gives 0,
        // and one unknown member rejects the whole value.
        if (property.isFlagType()) {
            if (value.type != TValueType::vaSet)
                invalidValue();
            for (const QByteArray& member : value.members)
                number |= enumValue(enumerator, member);
        } else {
            if (value.type != TValueType::vaIdent)
                invalidValue();
            number = enumValue(enumerator, value.data);
        }
        converted = number;
    } else {
        switch (property.metaType().id()) {
        case QMetaType::Bool:
            if (value.type == TValueType::vaTrue || value.type == TValueType::vaFalse)
                converted = value.type == TValueType::vaTrue;
            else
                invalidValue();
            break;
        case QMetaType::SChar:
        case QMetaType::Char:
            converted = QVariant::fromValue(qint8(integerOf<qint8>(value)));
            break;
        case QMetaType::UChar:
            converted = QVariant::fromValue(quint8(integerOf<quint8>(value)));
            break;
        case QMetaType::Short:
            converted = QVariant::fromValue(qint16(integerOf<qint16>(value)));
            break;
        case QMetaType::UShort:
            converted = QVariant::fromValue(quint16(integerOf<quint16>(value)));
            break;
        case QMetaType::Int:
            converted = int(integerOf<qint32>(value));
            break;
        case QMetaType::UInt:
            converted = uint(integerOf<quint32>(value));
            break;
        case QMetaType::LongLong:
            converted = integerOf<qint64>(value);
            break;
        case QMetaType::ULongLong:
            // A vaQWord keeps its full unsigned range here; any other integer must be
            // non-negative.
            if (value.type == TValueType::vaQWord)
                converted = value.ToQWord();
            else
                converted = quint64(integerIn(value, 0, std::numeric_limits<qint64>::max()));
            break;
        case QMetaType::Double:
            converted = floatOf(value);
            break;
        case QMetaType::Float:
            converted = float(floatOf(value));
            break;
        case QMetaType::QString:
            if (!value.IsString())
                invalidValue();
            converted = value.ToText();
            break;
        default:
            invalidValue();
        }
    }
    // If the property refuses the converted value, that is reported as an invalid property value
    // as well.
    if (!property.write(&component, converted))
        invalidValue();
}

// Live components from the image: the root is made through the class
// registry (or given), its children are made owned by the root, as the
// components of a form are. What a failed read made is destroyed, the
// innermost first; a given root keeps what was read into it.
class LiveBuilder : public ImageBuilder
{
public:
    explicit LiveBuilder(TComponent* instance) : FRoot(instance) {}
    ~LiveBuilder() override
    {
        // Popping from the back destroys the unfinished children innermost first. FOpen is also
        // destroyed before FCreatedRoot, because members go in reverse declaration order.
        while (!FOpen.empty())
            FOpen.pop_back();
    }

    // Null when the builder was given an instance.
    std::unique_ptr<TComponent> TakeCreatedRoot() { return std::move(FCreatedRoot); }

    void BeginComponent(const StreamHeader& header) override
    {
        const QString name = Cp1252::decode(header.name);
        // With no instance, the first header decides the root's class, and the root is created
        // without an owner.
        if (!FRoot) {
            FCreatedRoot.reset(CreateComponent(Cp1252::decode(header.className), nullptr));
            FRoot = FCreatedRoot.get();
        }
        // An empty FOpen means this header is the root's. The root entry has no created pointer,
        // so FCreatedRoot alone owns a created root.
        if (FOpen.empty()) {
            // Applied first, so that errors in the properties name the component.
            FRoot->SetName(name);
            FOpen.push_back({FRoot, nullptr, {}});
            return;
        }
        TComponent& parent = *FOpen.back().component;
        Open child{nullptr, nullptr, header.childPosition};
        if (header.Flags() & ffInherited) {
            // An inherited child must already be one of the root's direct children under that
            // name; an empty name never matches.
            child.component = name.isEmpty() ? nullptr : FindOwned(name);
            if (!child.component)
                throw EReadError(QStringLiteral("Ancestor class for \"%1\" not found.").arg(name));
        } else {
            // The new child sits in child.created before the checks, so a throw below destroys it
            // through the unique_ptr.
            child.created.reset(CreateComponent(Cp1252::decode(header.className), FRoot));
            // The check runs before SetName, so the new, still unnamed component cannot match
            // itself.
            if (!name.isEmpty() && FindOwned(name))
                throw EReadError(
                    QStringLiteral("Duplicate name: A component named \"%1\" already exists").arg(name));
            child.created->SetName(name);
            child.created->SetParentComponent(&parent);
            child.component = child.created.get();
        }
        FOpen.push_back(std::move(child));
    }

    void Property(const QByteArray& name, ByteReader& bytes) override
    {
        TComponent& component = *FOpen.back().component;
        // A published property takes precedence over a DefineProperties definition of the same
        // name.
        if (const std::optional<QMetaProperty> property = findPublished(component, name)) {
            applyValue(component, *property, ReadValue(bytes));
            return;
        }
        FindingFiler filer(name);
        component.DefineProperties(filer);
        // The value is read only once a definition is found, so an unknown name fails before its
        // value is consumed.
        if (!filer.Found())
            throw EReadError(QStringLiteral("Unknown property: \"%1\"").arg(Cp1252::decode(name)));
        StreamValue value = ReadValue(bytes);
        if (filer.FReadBinary) {
            if (value.type != TValueType::vaBinary)
                invalidValue();
            // The callback gets exactly the declared bytes; what it leaves
            // unread is skipped with them.
            QBuffer block(&value.data);
            block.open(QIODevice::ReadOnly);
            filer.FReadBinary(block);
        } else {
            // A value definition gets the StreamValue as read, with no type check here.
            filer.FRead(value);
        }
    }

    QString ComponentName() const override
    {
        const TComponent& component = *FOpen.back().component;
        // In messages, the class name stands in for an empty component name.
        return component.Name().isEmpty() ? QString::fromLatin1(component.metaObject()->className())
                                          : component.Name();
    }

    void EndComponent() override
    {
        Open done = std::move(FOpen.back());
        FOpen.pop_back();
        // The root's own end has nothing to reorder or release; a created root stays in
        // FCreatedRoot.
        if (FOpen.empty())
            return;
        // After the child's properties and children are read, its child position, when the header
        // had one, goes to the parent as an int.
        if (!done.childPosition.empty())
            FOpen.back().component->SetChildOrder(done.component,
                                                  int(done.childPosition.front().ToInteger()));
        (void)done.created.release(); // owned by the root from now on
    }

private:
    struct Open
    {
        TComponent* component;
        std::unique_ptr<TComponent> created; // a new child until it is read whole
        std::vector<StreamValue> childPosition;
    };

    TComponent* FindOwned(const QString& name) const
    {
        // Only the root's direct children are searched, since every created child is owned by the
        // root however deep it stands in the stream.
        for (QObject* object : FRoot->children()) {
            auto* component = qobject_cast<TComponent*>(object);
            if (component && component->Name().compare(name, Qt::CaseInsensitive) == 0)
                return component;
        }
        return nullptr;
    }

    TComponent* FRoot;
    std::unique_ptr<TComponent> FCreatedRoot; // destroyed after the children
    std::vector<Open> FOpen;
};

bool differsFromDefault(const QObject& component, const QMetaProperty& property, const QString& value)
{
    const QMetaObject* meta = component.metaObject();
    // indexOfClassInfo also searches base classes, so TComponent's "default:Tag" applies to every
    // subclass unless the subclass gives its own.
    const int index = meta->indexOfClassInfo(QByteArray("default:") + property.name());
    // A property without a default always differs, so ordinals without one are always written.
    if (index < 0)
        return true;
    // The text compares without regard to case: with default "0", Tag 0 gives "0" and is left out,
    // while Tag 7 is written.
    return value.compare(QString::fromUtf8(meta->classInfo(index).value()), Qt::CaseInsensitive) != 0;
}

[[noreturn]] void unstreamable(const TComponent& component, const QMetaProperty& property)
{
    throw EWriteError(QStringLiteral("La propriété %1.%2, de type %3, ne peut pas être écrite dans un flux")
                          .arg(QString::fromLatin1(component.metaObject()->className()),
                               QString::fromLatin1(property.name()),
                               QString::fromLatin1(property.metaType().name())));
}

// The value the stream holds for a published property, or nothing when the
// framework's rules leave it out.
std::optional<StreamValue> storedValue(const TComponent& component, const QMetaProperty& property)
{
    const QVariant value = property.read(&component);
    if (property.isEnumType()) {
        const QMetaEnum enumerator = property.enumerator();
        const int number = value.toInt();
        if (property.isFlagType()) {
            // valueToKeys joins key names with '|', e.g. "Bold|Italic", and that same text is what
            // gets compared with the default.
            const QByteArray keys = enumerator.valueToKeys(number);
            if (!differsFromDefault(component, property, QString::fromLatin1(keys)))
                return std::nullopt;
            StreamValue set = StreamValue::Of(TValueType::vaSet);
            for (const QByteArray& key : keys.split('|'))
                if (!key.isEmpty())
                    set.members.push_back(key);
            return set;
        }
        const char* key = enumerator.valueToKey(number);
        // A value that matches no key is written as a plain integer, with no default check.
        if (!key)
            return StreamValue::Integer(number);
        if (!differsFromDefault(component, property, QString::fromLatin1(key)))
            return std::nullopt;
        return StreamValue::Ident(key);
    }
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        if (!differsFromDefault(component, property,
                                value.toBool() ? QStringLiteral("true") : QStringLiteral("false")))
            return std::nullopt;
        return StreamValue::Boolean(value.toBool());
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        if (!differsFromDefault(component, property, QString::number(value.toLongLong())))
            return std::nullopt;
        return StreamValue::Integer(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (!differsFromDefault(component, property, QString::number(value.toULongLong())))
            return std::nullopt;
        return StreamValue::UnsignedInteger(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Zero is left out for float and double alike; any other value is written as vaExtended.
        if (value.toDouble() == 0.0)
            return std::nullopt;
        return StreamValue::Extended(value.toDouble());
    case QMetaType::QString:
        if (value.toString().isEmpty())
            return std::nullopt;
        return StreamValue::String(value.toString());
    default:
        unstreamable(component, property);
    }
}

void writeComponentData(QByteArray& out, TComponent& component, TComponent& root)
{
    StreamHeader header;
    // The header gets no prefix, so no filer flags and no child position are written.
    header.className = QByteArray(component.metaObject()->className());
    header.name = Cp1252::encode(component.Name());
    WriteComponentHeader(out, header);

    const QMetaObject* meta = component.metaObject();
    for (int i = firstPublished(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // STORED false, as on Name, skips the property.
        if (!isPublished(property) || !property.isStored())
            continue;
        if (const std::optional<StreamValue> value = storedValue(component, property)) {
            WriteShortString(out, property.name());
            WriteValue(out, *value);
        }
    }
    CollectingFiler filer;
    component.DefineProperties(filer);
    for (const CollectingFiler::Definition& definition : filer.FDefinitions) {
        WriteShortString(out, Cp1252::encode(definition.name));
        if (definition.writeBinary) {
            QBuffer block;
            block.open(QIODevice::WriteOnly);
            definition.writeBinary(block);
            // A block larger than qint32's maximum raises EWriteError, and the image being built
            // is abandoned with the exception.
            if (block.data().size() > std::numeric_limits<qint32>::max())
                throw EWriteError(QStringLiteral("Les données de %1 sont trop volumineuses pour un flux")
                                      .arg(definition.name));
            WriteValue(out, StreamValue::Binary(block.data()));
        } else {
            WriteValue(out, definition.write());
        }
    }
    out.append('\0');
    // The children are whatever GetChildren reports, with the root passed along. Each is written
    // recursively, with its properties and children between its own two zero bytes.
    component.GetChildren([&out, &root](TComponent* child) { writeComponentData(out, *child, root); }, &root);
    out.append('\0');
}

} // namespace

std::unique_ptr<TComponent> ReadComponent(QIODevice& stream)
{
    ByteReader bytes(stream);
    LiveBuilder builder(nullptr);
    ReadImage(bytes, builder);
    // Ownership of the created root passes to the caller; a failure before this point destroys it
    // together with the builder.
    return builder.TakeCreatedRoot();
}

void ReadComponent(QIODevice& stream, TComponent& instance)
{
    ByteReader bytes(stream);
    LiveBuilder builder(&instance);
    // Properties and children read before a failure stay on the instance.
    ReadImage(bytes, builder);
}

QByteArray ComponentImage(TComponent& component)
{
    QByteArray out = kStreamSignature;
    writeComponentData(out, component, component);
    return out;
}

void WriteComponent(QIODevice& stream, TComponent& component)
{
    // The whole image is built in memory first, so an error while writing a component leaves the
    // device untouched; only a short write raises "Stream write error".
    const QByteArray image = ComponentImage(component);
    if (stream.write(image) != image.size())
        throw EWriteError(QStringLiteral("Stream write error"));
}
