/*
 * Converts images to a readable text form and back. Printer writes each component as an indented
 * "object Name: Class ... end" block. It also keeps two kinds of extra output: notes for values
 * whose stored type differs from the type the text parser would infer, and binary ListCompo
 * properties, which it decodes as nested images after the main text. TextToImage first collects
 * those notes into a table from value path to type byte. Lexer and TextParser then read the text
 * back and use the table to restore the stored types. Paths such as "Form1/Panel1.Items[2]" link
 * the printer's notes to the parser's lookups, so both sides build them the same way.
 */
#include "stream/StreamText.h"

#include "base/Cp1252.h"
#include "stream/StreamErrors.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace {

QString spaces(int count)
{
    return QString(count, u' ');
}

// Human-readable type names for the notes; any type not listed is called "value".
QString typeName(TValueType type)
{
    switch (type) {
    case TValueType::vaInt8:
        return QStringLiteral("8-bit integer");
    case TValueType::vaInt16:
        return QStringLiteral("16-bit integer");
    case TValueType::vaInt32:
        return QStringLiteral("32-bit integer");
    case TValueType::vaInt64:
        return QStringLiteral("64-bit integer");
    case TValueType::vaQWord:
        return QStringLiteral("unsigned 64-bit integer");
    case TValueType::vaString:
        return QStringLiteral("8-bit string");
    case TValueType::vaLString:
        return QStringLiteral("long 8-bit string");
    case TValueType::vaWString:
        return QStringLiteral("wide string");
    case TValueType::vaUTF8String:
        return QStringLiteral("UTF-8 string");
    case TValueType::vaUString:
        return QStringLiteral("UTF-16 string");
    case TValueType::vaIdent:
        return QStringLiteral("identifier");
    case TValueType::vaExtended:
        return QStringLiteral("extended");
    default:
        return QStringLiteral("value");
    }
}

// The type byte as two uppercase hex digits, which is the form the note regex in TextToImage reads
// back; for example, 10 prints as "0A".
QString typeCode(TValueType type)
{
    return QStringLiteral("%1").arg(quint8(type), 2, 16, QLatin1Char('0')).toUpper();
}

// Printable ASCII (32..126) goes into quoted runs with apostrophes doubled; every other UTF-16
// unit becomes #code outside the quotes. For example, it's followed by a newline prints as
// 'it''s'#10. Empty text prints as '' because no run would otherwise be opened.
QString quoted(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("''");
    QString out;
    bool inQuotes = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 32 && unit < 127) {
            if (!inQuotes)
                out += u'\'';
            inQuotes = true;
            out += unit == u'\'' ? QStringLiteral("''") : QString(c);
        } else {
            if (inQuotes)
                out += u'\'';
            inQuotes = false;
            out += u'#' + QString::number(unit);
        }
    }
    if (inQuotes)
        out += u'\'';
    return out;
}

// " 3.50000000000000000000E+0000": sign or blank, 21 significant digits, a
// four-digit exponent.
QString extendedText(long double value)
{
    // NaN and infinities use the signed spellings that the parser's Number accepts as special
    // values.
    if (std::isnan(value))
        return QStringLiteral("+Nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("+Inf");
    char buffer[64];
    // Twenty digits after the point plus the leading digit give 21 significant digits. The
    // magnitude is formatted here and the sign is added separately below.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 20);
    const QString digits = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const qsizetype e = digits.indexOf(u'e');
    // The exponent is taken from the text after 'e'. For example, 3.5 formats as
    // 3.50000000000000000000e+00, giving exponent 0 and the final text "
    // 3.50000000000000000000E+0000".
    const int exponent = digits.mid(e + 1).toInt();
    // signbit is used rather than a comparison with zero, so negative zero prints with '-'. The
    // output always has a point and an E, which makes Number read it back as Extended.
    return QString(std::signbit(value) ? u'-' : u' ') + digits.left(e) + u'E' + (exponent < 0 ? u'-' : u'+') +
           QStringLiteral("%1").arg(std::abs(exponent), 4, 10, QLatin1Char('0'));
}

// to_chars without a format gives the shortest text that reads back to the same value of T, so a
// float prints with float precision.
template <typename T> QString shortest(T value)
{
    if (std::isnan(value))
        return QStringLiteral("+Nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("+Inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// The value counts ten-thousandths. For example, -12345 gives whole part 1 and fraction 2345,
// printing "-1.2345". 15000 prints "1.5" because trailing zeros are dropped, and 10000 prints "1"
// with no point.
QString currencyText(qint64 tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Negating in unsigned arithmetic also handles the most negative qint64, whose magnitude has
    // no qint64 form.
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    QString text = QString::number(magnitude / 10000);
    if (const quint64 fraction = magnitude % 10000) {
        QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return (negative ? QStringLiteral("-") : QString()) + text;
}

// The spellings that the parser's Word turns into booleans, nil or Null instead of identifiers;
// the comparison ignores case, as Word's does.
bool isSpecialIdent(const QString& text)
{
    static const QStringList special{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("nil"),
                                     QStringLiteral("null")};
    return special.contains(text, Qt::CaseInsensitive);
}

// The type the text parser gives the printed value when no comment says otherwise.
TValueType typeFromText(const StreamValue& value)
{
    switch (value.type) {
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        return StreamValue::Integer(value.ToInteger()).type;
    case TValueType::vaQWord:
        return StreamValue::UnsignedInteger(value.ToQWord()).type;
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
    case TValueType::vaUString:
        return StreamValue::String(value.ToText()).type;
    case TValueType::vaIdent:
        return isSpecialIdent(value.IdentText()) ? TValueType::vaNull : TValueType::vaIdent;
    default:
        // Other types are reported as stored, so they never get a note.
        return value.type;
    }
}

// Output, notes and pending decodings accumulate in the members, so each Printer prints one image.
class Printer
{
public:
    explicit Printer(QString pathPrefix) : FPathPrefix(std::move(pathPrefix)) {}

    QString Print(const StreamComponent& image)
    {
        // For a decoded image the prefix is the owning property's path plus the image's number,
        // which keeps nested paths distinct from those of the outer image.
        const QString rootPath =
            (FPathPrefix.isEmpty() ? QString() : FPathPrefix + u'/') + image.header.DisplayName();
        Component(image, 0, rootPath);
        // Notes come after the object text as "# path is stored as value type XX (name)" lines,
        // the form the regex in TextToImage matches.
        if (!FNotes.isEmpty()) {
            FOut += u'\n';
            for (const QString& note : FNotes)
                FOut += QStringLiteral("# ") + note + u'\n';
        }
        // Decoded images come last. The first of them opens with the " bytes of binary data"
        // comment, and the parser stops requiring an end of text once it has seen that comment.
        for (const auto& [path, bytes] : FDecodings)
            Decode(path, bytes);
        return FOut;
    }

private:
    void Component(const StreamComponent& component, int indent, const QString& path)
    {
        const StreamHeader& header = component.header;
        // ffInline takes precedence over ffInherited when both are set; a header with neither flag
        // prints "object".
        const QString keyword = (header.Flags() & ffInline)      ? QStringLiteral("inline")
                                : (header.Flags() & ffInherited) ? QStringLiteral("inherited")
                                                                 : QStringLiteral("object");
        FOut += spaces(indent) + keyword + u' ';
        if (!header.name.isEmpty())
            FOut += Cp1252::decode(header.name) + QStringLiteral(": ");
        FOut += Cp1252::decode(header.className);
        // The position is written with no space, as in "TButton[2]"; the lexer ends an identifier
        // at '[', so the parser reads it back as the child position.
        if (!header.childPosition.empty())
            FOut += QStringLiteral("[%1]").arg(header.childPosition.front().ToInteger());
        FOut += u'\n';
        for (const StreamProperty& property : component.properties)
            Property(property, indent + 2, path);
        for (const StreamComponent& child : component.children)
            Component(child, indent + 2, path + u'/' + child.header.DisplayName());
        FOut += spaces(indent) + QStringLiteral("end\n");
    }

    void Property(const StreamProperty& property, int indent, const QString& ownerPath)
    {
        const QString name = Cp1252::decode(property.name);
        const QString path = ownerPath + u'.' + name;
        FOut += spaces(indent) + name + QStringLiteral(" = ");
        Value(property.value, indent, path);
        // Only binary properties named ListCompo (in any case) are decoded as nested images, and
        // their bytes are still printed in hex first.
        if (property.value.type == TValueType::vaBinary &&
            name.compare(QStringLiteral("ListCompo"), Qt::CaseInsensitive) == 0)
            FDecodings.emplace_back(path, property.value.data);
    }

    void Value(const StreamValue& value, int indent, const QString& path)
    {
        // The note is recorded before the value is printed, under the same path that TextParser
        // passes to Requested.
        if (typeFromText(value) != value.type)
            FNotes += QStringLiteral("%1 is stored as value type %2 (%3)")
                          .arg(path, typeCode(value.type), typeName(value.type));
        switch (value.type) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
        case TValueType::vaInt64:
            // Integers and QWords print bare; Number chooses their types again from the text, and
            // a note covers any difference.
            FOut += QString::number(value.ToInteger()) + u'\n';
            break;
        case TValueType::vaQWord:
            FOut += QString::number(value.ToQWord()) + u'\n';
            break;
        case TValueType::vaExtended:
            FOut += extendedText(value.ToExtended()) + u'\n';
            break;
        case TValueType::vaSingle:
            // The s, c and d suffixes tell Number to build a Single, Currency or Date; for
            // example, 1.5f prints as "1.5s".
            FOut += shortest(value.ToSingle()) + QStringLiteral("s\n");
            break;
        case TValueType::vaCurrency:
            FOut += currencyText(value.ToCurrency()) + QStringLiteral("c\n");
            break;
        case TValueType::vaDate:
            FOut += shortest(value.ToDate()) + QStringLiteral("d\n");
            break;
        case TValueType::vaString:
        case TValueType::vaLString:
        case TValueType::vaWString:
        case TValueType::vaUTF8String:
        case TValueType::vaUString:
            FOut += quoted(value.ToText()) + u'\n';
            break;
        case TValueType::vaIdent:
            FOut += value.IdentText() + u'\n';
            break;
        case TValueType::vaFalse:
            FOut += QStringLiteral("False\n");
            break;
        case TValueType::vaTrue:
            FOut += QStringLiteral("True\n");
            break;
        case TValueType::vaNil:
            FOut += QStringLiteral("nil\n");
            break;
        case TValueType::vaNull:
            FOut += QStringLiteral("Null\n");
            break;
        case TValueType::vaSet: {
            QStringList names;
            for (const QByteArray& member : value.members)
                names += Cp1252::decode(member);
            // A set prints as "[A, B]", and an empty set as "[]".
            FOut += u'[' + names.join(QStringLiteral(", ")) + QStringLiteral("]\n");
            break;
        }
        case TValueType::vaList:
            FOut += QStringLiteral("(\n");
            // Each item goes on its own line, and its path gets the item's position, as in
            // "Form1.Items[0]", matching the parser's list paths.
            for (size_t i = 0; i < value.items.size(); ++i) {
                FOut += spaces(indent + 2);
                Value(value.items[i], indent + 2, path + QStringLiteral("[%1]").arg(i));
            }
            FOut += spaces(indent) + QStringLiteral(")\n");
            break;
        case TValueType::vaBinary: {
            FOut += QStringLiteral("{\n");
            const QByteArray hex = value.data.toHex().toUpper();
            // 64 hex digits per line, which is 32 bytes.
            for (qsizetype at = 0; at < hex.size(); at += 64)
                FOut += spaces(indent + 2) + QString::fromLatin1(hex.mid(at, 64)) + u'\n';
            FOut += spaces(indent) + QStringLiteral("}\n");
            break;
        }
        case TValueType::vaCollection:
            // The framework's converter ends the "<" line and each "end" but
            // the last with the property's indentation.
            FOut += u'<';
            for (size_t i = 0; i < value.collection.size(); ++i) {
                const CollectionItem& item = value.collection[i];
                FOut += spaces(indent) + u'\n' + spaces(indent + 2) + QStringLiteral("item");
                if (!item.index.empty())
                    FOut += QStringLiteral(" [%1]").arg(item.index.front().ToInteger());
                FOut += u'\n';
                for (const StreamProperty& property : item.properties)
                    Property(property, indent + 4, path + QStringLiteral("[%1]").arg(i));
                FOut += spaces(indent + 2) + QStringLiteral("end");
            }
            FOut += QStringLiteral(">\n");
            break;
        }
    }

    // Reads the bytes as images placed back to back. Each image is printed by a new Printer whose
    // prefix is the path plus the image number, so its own notes and decodings stay inside its
    // block. The bytes are copied because QBuffer needs a QByteArray it can point at.
    void Decode(const QString& path, const QByteArray& bytes)
    {
        // The phrase " bytes of binary data" in this line is what the Lexer looks for to set
        // SawDecoding.
        FOut += QStringLiteral("\n# %1: %2 bytes of binary data\n").arg(path).arg(bytes.size());
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        for (int number = 1; !buffer.atEnd(); ++number) {
            const qint64 offset = buffer.pos();
            const QString where =
                QStringLiteral("image %1 inside %2 (payload offset %3)").arg(number).arg(path).arg(offset);
            if (number > 1)
                FOut += u'\n';
            try {
                // One nesting level is held for as long as a nested image is being read.
                StreamNesting nesting;
                const StreamComponent image = ReadImage(buffer);
                FOut += QStringLiteral("# ") + where + u'\n';
                FOut += Printer(path + QStringLiteral("[%1]").arg(number)).Print(image);
            } catch (const Exception& error) {
                FOut += QStringLiteral("# %1 cannot be read: %2: %3\n")
                            .arg(where, StreamErrorKind(error), error.Message());
                // After a failed read the position of the next image is unknown, so decoding stops
                // at the first error.
                return;
            }
        }
    }

    QString FPathPrefix;
    QString FOut;
    QStringList FNotes;
    std::vector<std::pair<QString, QByteArray>> FDecodings;
};

// ---- text to image ----

struct Token
{
    enum Kind { End, Ident, Number, String, Symbol } kind = End;
    QString text;  // identifier, number or symbol as written
    QString value; // a string's characters
    // The line where the token starts, used in parser errors.
    int line = 0;
};

class Lexer
{
public:
    // Only a reference to the text is kept, so the text must outlive the Lexer.
    explicit Lexer(const QString& text) : FText(text) {}

    int Line() const { return FLine; }

    [[noreturn]] void Fail(const QString& message, int line = 0) const
    {
        // A line of 0 means the lexer's current line.
        throw EParserError(QStringLiteral("Ligne %1 : %2").arg(line ? line : FLine).arg(message));
    }

    Token Next()
    {
        SkipSpace();
        Token token;
        token.line = FLine;
        if (FAt >= FText.size())
            return token;
        const QChar c = FText[FAt];
        // Identifiers may contain dots, so a dotted property name such as Font.Name is one token.
        if (c.isLetter() || c == u'_') {
            token.kind = Token::Ident;
            const qsizetype start = FAt;
            while (FAt < FText.size() &&
                   (FText[FAt].isLetterOrNumber() || FText[FAt] == u'_' || FText[FAt] == u'.'))
                ++FAt;
            token.text = FText.mid(start, FAt - start);
        } else if (c.isDigit() ||
                   ((c == u'-' || c == u'+') && FAt + 1 < FText.size() &&
                    (FText[FAt + 1].isDigit() || FText[FAt + 1] == u'I' || FText[FAt + 1] == u'N'))) {
            token.kind = Token::Number;
            const qsizetype start = FAt++;
            while (FAt < FText.size() && (FText[FAt].isLetterOrNumber() || FText[FAt] == u'.' ||
                                          ((FText[FAt] == u'+' || FText[FAt] == u'-') &&
                                           (FText[FAt - 1] == u'E' || FText[FAt - 1] == u'e'))))
                ++FAt;
            token.text = FText.mid(start, FAt - start);
        } else if (c == u'\'' || (c == u'#' && FAt + 1 < FText.size() && FText[FAt + 1].isDigit())) {
            token.kind = Token::String;
            token.value = StringParts();
        } else {
            // Every other character is a one-character symbol.
            token.kind = Token::Symbol;
            token.text = c;
            ++FAt;
        }
        return token;
    }

    // The hex digits up to the closing brace of a binary value.
    QByteArray Hex()
    {
        // Called after the '{' token has been read, so FAt is just past the brace. The digits are
        // read straight from the text because the token rules would split them. Whitespace and
        // newlines are allowed among the digits, and newlines are counted.
        QByteArray digits;
        while (FAt < FText.size() && FText[FAt] != u'}') {
            const QChar c = FText[FAt++];
            if (c == u'\n')
                ++FLine;
            else if (isHexDigit(c))
                digits += char(c.unicode());
            else if (!c.isSpace())
                Fail(QStringLiteral("« %1 » dans des données binaires").arg(c));
        }
        if (FAt >= FText.size())
            Fail(QStringLiteral("données binaires sans leur accolade fermante"));
        // Steps past the closing brace; the caller's Advance then reads the token after it.
        ++FAt;
        if (digits.size() % 2)
            Fail(QStringLiteral("données binaires avec un nombre impair de chiffres hexadécimaux"));
        return QByteArray::fromHex(digits);
    }

    // Whether the comment that opens the decoded images has been passed:
    // what follows it only repeats the binary data.
    bool SawDecoding() const { return FSawDecoding; }

private:
    static bool isHexDigit(QChar c)
    {
        return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    // True when only whitespace lies between the start of the line and FAt.
    bool AtLineStart() const
    {
        for (qsizetype i = FAt - 1; i >= 0 && FText[i] != u'\n'; --i)
            if (!FText[i].isSpace())
                return false;
        return true;
    }

    void SkipSpace()
    {
        while (FAt < FText.size()) {
            const QChar c = FText[FAt];
            if (c == u'\n') {
                ++FLine;
                ++FAt;
            } else if (c.isSpace()) {
                ++FAt;
            } else if (c == u'#' && (FAt + 1 >= FText.size() || !FText[FAt + 1].isDigit()) && AtLineStart()) {
                const qsizetype end = FText.indexOf(u'\n', FAt);
                const QString comment = FText.mid(FAt, end < 0 ? -1 : end - FAt);
                // Marks the point after which the text only repeats decoded binary data.
                if (comment.contains(QStringLiteral(" bytes of binary data")))
                    FSawDecoding = true;
                FAt = end < 0 ? FText.size() : end;
            } else {
                return;
            }
        }
    }

    // 'text', #code and their concatenations, with " + " between lines.
    QString StringParts()
    {
        QString out;
        for (;;) {
            if (FAt < FText.size() && FText[FAt] == u'\'') {
                ++FAt;
                for (;;) {
                    if (FAt >= FText.size() || FText[FAt] == u'\n')
                        Fail(QStringLiteral("chaîne sans son apostrophe fermante"));
                    if (FText[FAt] == u'\'') {
                        if (FAt + 1 < FText.size() && FText[FAt + 1] == u'\'') {
                            out += u'\'';
                            FAt += 2;
                            continue;
                        }
                        ++FAt;
                        break;
                    }
                    out += FText[FAt++];
                }
            } else if (FAt + 1 < FText.size() && FText[FAt] == u'#' && FText[FAt + 1].isDigit()) {
                const qsizetype start = ++FAt;
                while (FAt < FText.size() && FText[FAt].isDigit())
                    ++FAt;
                bool ok = false;
                const uint code = FText.mid(start, FAt - start).toUInt(&ok);
                // A code must fit one UTF-16 unit, 0..65535.
                if (!ok || code > 0xFFFF)
                    Fail(QStringLiteral("code de caractère #%1 hors limites")
                             .arg(FText.mid(start, FAt - start)));
                out += QChar(char16_t(code));
            } else {
                // A '+' joins the next quoted part, possibly on the next line.
                qsizetype at = FAt;
                int lines = 0;
                auto skip = [&] {
                    while (at < FText.size() && FText[at].isSpace()) {
                        if (FText[at] == u'\n')
                            ++lines;
                        ++at;
                    }
                };
                skip();
                if (at < FText.size() && FText[at] == u'+') {
                    ++at;
                    skip();
                    if (at < FText.size() &&
                        (FText[at] == u'\'' ||
                         (FText[at] == u'#' && at + 1 < FText.size() && FText[at + 1].isDigit()))) {
                        FAt = at;
                        FLine += lines;
                        continue;
                    }
                }
                return out;
            }
        }
    }

    const QString& FText;
    qsizetype FAt = 0;
    // Lines are counted from 1, as error messages give them.
    int FLine = 1;
    bool FSawDecoding = false;
};

class TextParser
{
public:
    // types maps a value path to the type byte that a note in the text asks for.
    TextParser(const QString& text, QHash<QString, quint8> types) : FLexer(text), FTypes(std::move(types)) {}

    StreamComponent Parse()
    {
        Advance();
        StreamComponent image = Object(QString());
        // Anything after the root's end is an error, unless the decoding comment has been passed.
        // SkipSpace passes that comment during the Advance that reads the token after "end", so
        // the flag is already set when this check runs.
        if (FToken.kind != Token::End && !FLexer.SawDecoding())
            FLexer.Fail(QStringLiteral("texte après la fin de l'objet"), FToken.line);
        return image;
    }

private:
    void Advance() { FToken = FLexer.Next(); }

    bool IsSymbol(QChar symbol) const { return FToken.kind == Token::Symbol && FToken.text == symbol; }
    bool IsWord(const char* word) const
    {
        // Keywords match without regard to case.
        return FToken.kind == Token::Ident &&
               FToken.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    [[noreturn]] void Expected(const QString& what) const
    {
        const QString found = FToken.kind == Token::End      ? QStringLiteral("la fin du texte")
                              : FToken.kind == Token::String ? QStringLiteral("une chaîne")
                                                             : QStringLiteral("« %1 »").arg(FToken.text);
        FLexer.Fail(QStringLiteral("on attendait %1 et non %2").arg(what, found), FToken.line);
    }

    void ExpectSymbol(QChar symbol)
    {
        if (!IsSymbol(symbol))
            Expected(QStringLiteral("« %1 »").arg(symbol));
        Advance();
    }

    QString ExpectIdent(const QString& what)
    {
        if (FToken.kind != Token::Ident)
            Expected(what);
        const QString text = FToken.text;
        Advance();
        return text;
    }

    // One level deeper, within the stream's nesting limit.
    std::unique_ptr<StreamNesting> Deeper() const
    {
        try {
            return std::make_unique<StreamNesting>();
        } catch (const EReadError& error) {
            FLexer.Fail(error.Message(), FToken.line);
        }
    }

    bool AtObject() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }

    // Reads a keyword, then "Name: Class" or just "Class", an optional [position], the properties
    // and finally the children. A property after a child is rejected because the binary layout
    // puts all properties before any child.
    StreamComponent Object(const QString& parentPath)
    {
        const auto nesting = Deeper();
        StreamComponent component;
        StreamHeader& header = component.header;
        if (IsWord("inherited"))
            header.prefix = 0xF0 | ffInherited;
        else if (IsWord("inline"))
            header.prefix = 0xF0 | ffInline;
        else if (!IsWord("object"))
            Expected(QStringLiteral("« object »"));
        Advance();
        const QString first = ExpectIdent(QStringLiteral("un nom de classe"));
        if (IsSymbol(u':')) {
            Advance();
            header.name = Cp1252::encode(first);
            header.className = Cp1252::encode(ExpectIdent(QStringLiteral("un nom de classe")));
        } else {
            header.className = Cp1252::encode(first);
        }
        if (IsSymbol(u'[')) {
            Advance();
            const StreamValue position = Number(QString());
            // readHeader accepts only 8-, 16- and 32-bit child positions, so a 64-bit value is
            // refused here.
            if (!position.IsInteger() || position.type == TValueType::vaInt64)
                FLexer.Fail(QStringLiteral("position d'enfant hors limites"));
            // The flags are OR-ed in, so an existing inherited or inline flag is kept; for
            // example, "inherited" with [1] gives F0|01|02 = F3.
            header.prefix |= 0xF0 | ffChildPos;
            header.childPosition.push_back(position);
            ExpectSymbol(u']');
        }
        // The same path that Printer::Component builds, so that notes are found again.
        const QString path = (parentPath.isEmpty() ? QString() : parentPath + u'/') + header.DisplayName();
        while (!IsWord("end")) {
            if (AtObject()) {
                component.children.push_back(Object(path));
            } else {
                if (!component.children.empty())
                    Expected(QStringLiteral("« end » ou « object »"));
                component.properties.push_back(Property(path));
            }
        }
        Advance();
        return component;
    }

    StreamProperty Property(const QString& ownerPath)
    {
        const QString name = ExpectIdent(QStringLiteral("un nom de propriété"));
        ExpectSymbol(u'=');
        return {Cp1252::encode(name), Value(ownerPath + u'.' + name)};
    }

    // The type a comment asks for, if any.
    int Requested(const QString& path) const
    {
        const auto found = FTypes.constFind(path);
        return found == FTypes.constEnd() ? -1 : int(*found);
    }

    [[noreturn]] void BadType(const QString& path, int line) const
    {
        FLexer.Fail(QStringLiteral("%1 ne peut pas être enregistré sous le type de valeur %2")
                        .arg(path, typeCode(TValueType(Requested(path)))),
                    line);
    }

    StreamValue Number(const QString& path)
    {
        if (FToken.kind != Token::Number)
            Expected(QStringLiteral("un nombre"));
        const int line = FToken.line;
        QString text = FToken.text;
        Advance();
        // The last character selects Single, Currency or Date; for example, "1.5s" becomes a
        // Single holding 1.5.
        const QChar suffix = text.back().toLower();
        const bool hasSuffix = suffix == u's' || suffix == u'c' || suffix == u'd';
        if (hasSuffix)
            text.chop(1);
        const QByteArray latin = text.toLatin1();
        const bool special = text.mid(1).compare(QStringLiteral("Inf"), Qt::CaseInsensitive) == 0 ||
                             text.mid(1).compare(QStringLiteral("Nan"), Qt::CaseInsensitive) == 0;
        auto floating = [&]() -> long double {
            if (special) {
                if (text.mid(1).compare(QStringLiteral("Nan"), Qt::CaseInsensitive) == 0)
                    return std::numeric_limits<long double>::quiet_NaN();
                return text.front() == u'-' ? -std::numeric_limits<long double>::infinity()
                                            : std::numeric_limits<long double>::infinity();
            }
            // from_chars does not accept a leading '+', so it is skipped. The whole text must be
            // consumed, or the number is rejected.
            const char* begin = latin.constData() + (latin.startsWith('+') ? 1 : 0);
            long double value = 0;
            const auto result = std::from_chars(begin, latin.constData() + latin.size(), value);
            if (result.ec != std::errc() || result.ptr != latin.constData() + latin.size())
                FLexer.Fail(QStringLiteral("« %1 » n'est pas un nombre").arg(FToken.text), line);
            return value;
        };
        if (hasSuffix && suffix == u's')
            return StreamValue::Single(float(floating()));
        if (hasSuffix && suffix == u'd')
            return StreamValue::Date(double(floating()));
        if (hasSuffix && suffix == u'c') {
            // Allows at most four decimals. For example, "-1.25c" gives whole part 1 and fraction
            // "25", padded to 2500, so the magnitude is 12500 and the value is -12500; that prints
            // back as "-1.25c".
            static const QRegularExpression decimal(QStringLiteral("^([-+]?)(\\d+)(?:\\.(\\d{1,4}))?$"));
            const QRegularExpressionMatch match = decimal.match(text);
            bool ok = false;
            const quint64 whole = match.hasMatch() ? match.captured(2).toULongLong(&ok) : 0;
            // A missing fraction pads to "0000", which is zero.
            const quint64 fraction = match.captured(3).leftJustified(4, u'0').toULongLong();
            const quint64 limit = quint64(std::numeric_limits<qint64>::max()) / 10000;
            if (!ok || whole > limit)
                FLexer.Fail(QStringLiteral("« %1c » n'est pas une valeur monétaire").arg(text), line);
            const qint64 magnitude = qint64(whole * 10000 + fraction);
            return StreamValue::Currency(match.captured(1) == u"-" ? -magnitude : magnitude);
        }
        // A point or an e makes the number Extended, so "1E5" is not an integer.
        if (special || text.contains(u'.') || text.contains(u'e', Qt::CaseInsensitive))
            return StreamValue::Extended(floating());
        bool ok = false;
        StreamValue value;
        // Negative text is read as signed and passed to Integer; all other text is read as
        // unsigned and passed to UnsignedInteger. Each constructor chooses the stored type.
        if (text.startsWith(u'-')) {
            const qint64 number = text.toLongLong(&ok);
            value = StreamValue::Integer(number);
        } else {
            const quint64 number = text.mid(text.startsWith(u'+') ? 1 : 0).toULongLong(&ok);
            value = StreamValue::UnsignedInteger(number);
        }
        if (!ok)
            FLexer.Fail(QStringLiteral("« %1 » n'est pas un nombre").arg(text), line);
        // A note forces the width. store keeps the low size bytes of raw, least significant first.
        if (const int requested = Requested(path); requested >= 0) {
            const bool negative = value.type != TValueType::vaQWord && value.ToInteger() < 0;
            const quint64 raw = value.ToQWord();
            auto store = [&](TValueType type, int size) {
                value.type = type;
                value.data.clear();
                for (int i = 0; i < size; ++i)
                    value.data += char((raw >> (8 * i)) & 0xFF);
            };
            // A negative value fits when its magnitude is at most 2^(8·size-1); a non-negative one
            // fits when it is below that. For example, -128 fits one byte but 128 does not. For
            // eight bytes only the vaQWord type is refused.
            auto fits = [&](int size) {
                if (size == 8)
                    return value.type != TValueType::vaQWord;
                const quint64 half = quint64(1) << (8 * size - 1);
                return negative ? (0 - raw) <= half : raw < half;
            };
            const TValueType type = TValueType(requested);
            // vaQWord is allowed only for non-negative values; any requested type that cannot hold
            // the value is an error.
            if (type == TValueType::vaQWord && !negative)
                store(type, 8);
            else if (type == TValueType::vaInt8 && fits(1))
                store(type, 1);
            else if (type == TValueType::vaInt16 && fits(2))
                store(type, 2);
            else if (type == TValueType::vaInt32 && fits(4))
                store(type, 4);
            else if (type == TValueType::vaInt64 && fits(8))
                store(type, 8);
            else
                BadType(path, line);
        }
        return value;
    }

    // Without a note, StreamValue::String chooses the type. A note asking for an 8-bit string
    // needs text that CP-1252 can encode, and vaString is also limited to 255 bytes. Wide and
    // UTF-8 types use their own constructors, and every other requested type is an error.
    StreamValue Text(const QString& path)
    {
        const int line = FToken.line;
        const QString text = FToken.value;
        Advance();
        const int requested = Requested(path);
        if (requested < 0)
            return StreamValue::String(text);
        switch (TValueType(requested)) {
        case TValueType::vaString:
        case TValueType::vaLString: {
            bool ok = false;
            StreamValue value;
            value.type = TValueType(requested);
            value.data = Cp1252::encode(text, &ok);
            if (!ok || (value.type == TValueType::vaString && value.data.size() > 255))
                BadType(path, line);
            return value;
        }
        case TValueType::vaWString:
        case TValueType::vaUString:
            return StreamValue::Wide(TValueType(requested), text);
        case TValueType::vaUTF8String:
            return StreamValue::Utf8(text);
        default:
            BadType(path, line);
        }
    }

    StreamValue Word(const QString& path)
    {
        const int line = FToken.line;
        const QString word = FToken.text;
        Advance();
        const int requested = Requested(path);
        // A vaIdent note keeps even True, False, nil or Null as identifiers, the case that
        // typeFromText reports.
        if (requested == int(TValueType::vaIdent))
            return StreamValue::Ident(Cp1252::encode(word));
        if (requested >= 0)
            BadType(path, line);
        // Without a note, these four words become their value types in any case; every other word
        // is an identifier.
        if (word.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return StreamValue::Of(TValueType::vaFalse);
        if (word.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return StreamValue::Of(TValueType::vaTrue);
        if (word.compare(QStringLiteral("nil"), Qt::CaseInsensitive) == 0)
            return StreamValue::Of(TValueType::vaNil);
        if (word.compare(QStringLiteral("Null"), Qt::CaseInsensitive) == 0)
            return StreamValue::Of(TValueType::vaNull);
        return StreamValue::Ident(Cp1252::encode(word));
    }

    StreamValue Value(const QString& path)
    {
        switch (FToken.kind) {
        case Token::Number: {
            // A note asking for Extended parses the number with no path, so no integer width is
            // forced; the result must still come out Extended.
            if (Requested(path) == int(TValueType::vaExtended)) {
                StreamValue value = Number(QString());
                if (value.type != TValueType::vaExtended)
                    BadType(path, FToken.line);
                return value;
            }
            return Number(path);
        }
        case Token::String:
            return Text(path);
        case Token::Ident:
            return Word(path);
        case Token::End:
            // Expected throws, so End never falls through.
            Expected(QStringLiteral("une valeur"));
        case Token::Symbol:
            break;
        }
        // "[]" is an empty set; otherwise the members are identifiers separated by commas.
        if (IsSymbol(u'[')) {
            Advance();
            StreamValue set = StreamValue::Of(TValueType::vaSet);
            if (!IsSymbol(u']')) {
                set.members.push_back(Cp1252::encode(ExpectIdent(QStringLiteral("un membre d'ensemble"))));
                while (IsSymbol(u',')) {
                    Advance();
                    set.members.push_back(
                        Cp1252::encode(ExpectIdent(QStringLiteral("un membre d'ensemble"))));
                }
            }
            ExpectSymbol(u']');
            return set;
        }
        if (IsSymbol(u'(')) {
            // Lists count against the nesting limit, like components.
            const auto nesting = Deeper();
            Advance();
            StreamValue list = StreamValue::Of(TValueType::vaList);
            while (!IsSymbol(u')'))
                list.items.push_back(Value(path + QStringLiteral("[%1]").arg(list.items.size())));
            Advance();
            return list;
        }
        if (IsSymbol(u'{')) {
            // The hex digits are read straight from the text, up to the brace.
            StreamValue binary = StreamValue::Binary(FLexer.Hex());
            // Hex has already consumed the closing brace, so this reads the token after it.
            Advance();
            return binary;
        }
        // Each item is "item", an optional [index], then properties until "end"; items contain no
        // objects.
        if (IsSymbol(u'<')) {
            const auto nesting = Deeper();
            Advance();
            StreamValue collection = StreamValue::Of(TValueType::vaCollection);
            while (!IsSymbol(u'>')) {
                if (!IsWord("item"))
                    Expected(QStringLiteral("« item » ou « > »"));
                Advance();
                CollectionItem item;
                if (IsSymbol(u'[')) {
                    Advance();
                    const StreamValue index = Number(QString());
                    // Item indexes follow the same width rule as child positions.
                    if (!index.IsInteger() || index.type == TValueType::vaInt64)
                        FLexer.Fail(QStringLiteral("indice d'élément hors limites"));
                    item.index.push_back(index);
                    ExpectSymbol(u']');
                }
                // The item's position, not its written index, as Printer uses.
                const QString itemPath = path + QStringLiteral("[%1]").arg(collection.collection.size());
                while (!IsWord("end"))
                    item.properties.push_back(Property(itemPath));
                Advance();
                collection.collection.push_back(std::move(item));
            }
            Advance();
            return collection;
        }
        Expected(QStringLiteral("une valeur"));
    }

    Lexer FLexer;
    QHash<QString, quint8> FTypes;
    Token FToken;
};

} // namespace

// The root path has no prefix, so it is just the root's display name, as in TextParser::Object.
QString ImageToText(const StreamComponent& image)
{
    return Printer(QString()).Print(image);
}

StreamComponent TextToImage(const QString& text)
{
    // The value types the comments name, by the path of their value.
    static const QRegularExpression note(
        QStringLiteral("^#\\s+(\\S+) is stored as value type ([0-9A-Fa-f]{2})\\b"),
        QRegularExpression::MultilineOption);
    QHash<QString, quint8> types;
    for (auto it = note.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // QHash::insert replaces an existing entry, so when two notes name the same path the later
        // one wins.
        types.insert(match.captured(1), quint8(match.captured(2).toUInt(nullptr, 16)));
    }
    return TextParser(text, std::move(types)).Parse();
}
