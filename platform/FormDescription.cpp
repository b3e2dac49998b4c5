/*
 * Turns the text of a form description into a tree of objects and a tree back into text. Read
 * bounds the number of lines, then a Reader cuts the text at its line feeds and gives each line to
 * a Cursor, which takes it apart from left to right. The objects still open stand on the Reader's
 * stack: a property goes to the innermost, and `end` moves that one into its parent or makes it
 * the root. The first fault ends the reading with an Error naming its line, so no partial tree
 * comes out. Print walks the tree recursively and writes the same grammar.
 */
#include "FormDescription.h"

#include <limits>
#include <optional>
#include <set>

namespace FormDescription {

Error::Error(int line, const std::string& what)
    : std::runtime_error("Zeile " + std::to_string(line) + ": " + what), line_(line)
{}

namespace {

bool IsBlank(char c)
{
    // The carriage return counts as a blank because lines are cut at the LF alone: the CR of a CR
    // LF ending is skipped like a trailing space.
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsLetter(char c)
{
    // Compared by range, so the locale plays no part and the bytes of a multi-byte character are
    // no letters. The underscore is one, so a name may begin with it.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0. Overlong forms,
// surrogates and code points past U+10FFFF are refused, so every backend can convert the text.
std::size_t Utf8SequenceLength(std::string_view text)
{
    // Unsigned, since a plain char may be negative from 0x80 up and would fail the range tests.
    // The text must not be empty: byte(0) is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin two-byte forms of ASCII characters, so the range starts at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte alone tells the forbidden sequences apart: E0 80 AF would be an overlong
        // '/', ED A0 80 the surrogate U+D800, and F4 90 80 80 the code point U+110000.
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text is refused before its
    // missing bytes are read.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// One line's statement, read left to right.
class Cursor
{
public:
    // Keeps a view, not a copy: the text must outlive the cursor.
    Cursor(std::string_view text, int line) : text_(text), line_(line) {}

    [[noreturn]] void Fail(const std::string& what) const { throw Error(line_, what); }

    void SkipBlanks()
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return pos_ == text_.size();
    }
    // Skips blanks even when the character is not there, but consumes nothing else, so a caller
    // can try one character and then another.
    bool Take(char c)
    {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void Expect(char c, const char* what)
    {
        if (!Take(c))
            Fail(std::string(what) + " erwartet");
    }
    void ExpectEnd()
    {
        if (!AtEnd())
            Fail("unerwartete Zeichen am Zeilenende");
    }

    // An identifier, or empty when none starts here.
    std::string Identifier()
    {
        SkipBlanks();
        const std::size_t start = pos_;
        if (pos_ < text_.size() && IsLetter(text_[pos_]))
            while (pos_ < text_.size() && (IsLetter(text_[pos_]) || IsDigit(text_[pos_])))
                ++pos_;
        // Checked once the whole name is scanned: 63 bytes pass, 64 are refused.
        if (pos_ - start > MaxNameBytes)
            Fail("Name länger als " + std::to_string(MaxNameBytes) + " Zeichen");
        return std::string(text_.substr(start, pos_ - start));
    }
    std::string ExpectIdentifier(const char* what)
    {
        std::string name = Identifier();
        if (name.empty())
            Fail(std::string(what) + " erwartet");
        return name;
    }

    // Identifiers joined by dots, without blanks between them.
    std::string PropertyName()
    {
        std::string name = ExpectIdentifier("Name der Eigenschaft");
        while (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            // Tested here because Identifier would skip blanks first and let "Font. Style"
            // through. A blank before the dot ends the name instead, and the missing '=' is then
            // reported.
            if (pos_ == text_.size() || !IsLetter(text_[pos_]))
                Fail("Name nach '.' erwartet");
            name += '.' + Identifier();
            if (name.size() > MaxNameBytes)
                Fail("Name länger als " + std::to_string(MaxNameBytes) + " Zeichen");
        }
        return name;
    }

    Value ReadValue()
    {
        SkipBlanks();
        if (pos_ == text_.size())
            Fail("Wert erwartet");
        // The first character settles the kind, so no value is ever read twice.
        const char c = text_[pos_];
        Value value;
        if (c == '\'') {
            value.kind = Value::Kind::String;
            value.text = String();
        } else if (c == '-' || IsDigit(c)) {
            value.kind = Value::Kind::Integer;
            value.integer = Integer();
        } else if (c == '[') {
            value.kind = Value::Kind::Set;
            value.items = Set();
        } else if (IsLetter(c)) {
            value.kind = Value::Kind::Identifier;
            value.text = Identifier();
        } else {
            Fail("Wert erwartet");
        }
        return value;
    }

private:
    std::int32_t Integer()
    {
        // The digits must follow the minus at once: "- 5" is refused.
        const bool negative = Take('-');
        if (pos_ == text_.size() || !IsDigit(text_[pos_]))
            Fail("Ziffer erwartet");
        // Up to the magnitude of the most negative value, which has no positive twin.
        const std::int64_t limit =
            std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
        std::int64_t magnitude = 0;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) {
            magnitude = magnitude * 10 + (text_[pos_++] - '0');
            // Tested after each digit, so the magnitude stays near ten times the limit at most and
            // cannot overflow 64 bits. -2147483648 passes, 2147483648 does not.
            if (magnitude > limit)
                Fail("Zahl außerhalb von 32 Bit");
        }
        if (pos_ < text_.size() && IsLetter(text_[pos_]))
            Fail("unerwartete Zeichen nach der Zahl");
        return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    }

    std::string String()
    {
        ++pos_; // the opening quote
        std::string text;
        for (;;) {
            if (pos_ == text_.size())
                Fail("Text ohne schließendes '");
            const char c = text_[pos_];
            // A quote ends the string unless a second one follows. Then pos_ stands on the second,
            // which is appended below like any other character: 'It''s' gives It's.
            if (c == '\'') {
                ++pos_;
                if (pos_ == text_.size() || text_[pos_] != '\'')
                    return text;
            }
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F)
                Fail("Steuerzeichen im Text");
            const std::size_t length = Utf8SequenceLength(text_.substr(pos_));
            if (length == 0)
                Fail("kein gültiges UTF-8 im Text");
            // Counts the bytes of the text as stored, so a doubled quote counts once.
            if (text.size() + length > MaxStringBytes)
                Fail("Text länger als " + std::to_string(MaxStringBytes) + " Bytes");
            text.append(text_.substr(pos_, length));
            pos_ += length;
        }
    }

    std::vector<std::string> Set()
    {
        ++pos_; // the opening bracket
        std::vector<std::string> items;
        // Only here may the set be empty; after a comma an element must follow, so "[fsBold,]" is
        // refused.
        if (Take(']'))
            return items;
        do {
            if (items.size() == MaxSetItems)
                Fail("mehr als " + std::to_string(MaxSetItems) + " Elemente in der Menge");
            items.push_back(ExpectIdentifier("Element der Menge"));
        } while (Take(','));
        Expect(']', "']'");
        return items;
    }

    std::string_view text_;
    int line_;
    std::size_t pos_ = 0;
};

bool IsKeyword(const std::string& word)
{
    // Case matters: `End` is an ordinary name.
    return word == "object" || word == "end";
}

class Reader
{
public:
    Object Read(std::string_view text)
    {
        int line = 0;
        std::size_t start = 0;
        // With <=, the text after the last line feed is a line too, even when empty. For "a\nb",
        // of size 3, start runs 0, 2, 4 and the loop ends after two lines; an empty text is one
        // empty line.
        while (start <= text.size()) {
            ++line;
            std::size_t stop = text.find('\n', start);
            if (stop == std::string_view::npos)
                stop = text.size();
            if (stop - start > MaxLineBytes)
                throw Error(line, "Zeile länger als " + std::to_string(MaxLineBytes) + " Bytes");
            Statement(Cursor(text.substr(start, stop - start), line), line);
            start = stop + 1;
        }
        if (!open_.empty())
            throw Error(line, "'end' fehlt für " + open_.back().name);
        if (!root_)
            throw Error(line, "keine Formularbeschreibung: 'object Name: Klasse' erwartet");
        // Moves the tree out and leaves the other members as they are, so a Reader serves for one
        // text.
        return std::move(*root_);
    }

private:
    void Statement(Cursor cursor, int line)
    {
        // Stands before the test of root_, so empty lines may follow the last `end`.
        if (cursor.AtEnd())
            return;
        if (root_)
            cursor.Fail("Text nach dem letzten 'end'");
        const std::string word = cursor.PropertyName();
        if (word == "object")
            Open(cursor, line);
        else if (word == "end")
            Close(cursor);
        else
            AddProperty(cursor, word, line);
    }

    void Open(Cursor& cursor, int line)
    {
        // open_ holds the new object's ancestors: with eight open, a ninth level is refused.
        if (static_cast<int>(open_.size()) == MaxDepth)
            cursor.Fail("Objekte tiefer als " + std::to_string(MaxDepth) + " Ebenen verschachtelt");
        if (objects_ == MaxObjects)
            cursor.Fail("mehr als " + std::to_string(MaxObjects) + " Objekte");
        Object object;
        object.line = line;
        object.name = cursor.ExpectIdentifier("Name des Objekts");
        if (IsKeyword(object.name))
            cursor.Fail("'" + object.name + "' ist kein Name");
        cursor.Expect(':', "':'");
        object.className = cursor.ExpectIdentifier("Klasse des Objekts");
        cursor.ExpectEnd();
        // Names stay in the set after their object's `end`, so they are unique across the whole
        // tree and not just among siblings.
        if (!names_.insert(object.name).second)
            cursor.Fail("Objektname doppelt: " + object.name);
        ++objects_;
        open_.push_back(std::move(object));
    }

    void Close(Cursor& cursor)
    {
        cursor.ExpectEnd();
        if (open_.empty())
            cursor.Fail("'end' ohne 'object'");
        // An object joins its parent only now, complete with its children. Siblings cannot
        // overlap, so they keep the order of their `object` lines.
        Object done = std::move(open_.back());
        open_.pop_back();
        if (open_.empty())
            root_ = std::move(done);
        else
            open_.back().children.push_back(std::move(done));
    }

    void AddProperty(Cursor& cursor, const std::string& name, int line)
    {
        if (open_.empty())
            cursor.Fail("'object Name: Klasse' erwartet");
        // After a child's `end` the parent is innermost again, so its properties may also follow
        // its children; Print writes them before the children, which gives an equal tree. The
        // reference holds because nothing here changes open_.
        Object& object = open_.back();
        cursor.Expect('=', "'='");
        Property property{name, cursor.ReadValue(), line};
        cursor.ExpectEnd();
        for (const Property& given : object.properties)
            if (given.name == name)
                cursor.Fail("Eigenschaft doppelt: " + name);
        if (static_cast<int>(object.properties.size()) == MaxPropertiesPerObject)
            cursor.Fail("mehr als " + std::to_string(MaxPropertiesPerObject) +
                        " Eigenschaften in " + object.name);
        object.properties.push_back(std::move(property));
    }

    std::vector<Object> open_; // the objects whose `end` is still to come, outermost first
    std::optional<Object> root_;
    std::set<std::string> names_;
    int objects_ = 0;
};

void PrintValue(const Value& value, std::string& out)
{
    switch (value.kind) {
    case Value::Kind::Integer:
        out += std::to_string(value.integer);
        break;
    case Value::Kind::String:
        out += '\'';
        for (const char c : value.text) {
            // Doubles each quote, which String undoes. Nothing else is escaped, so a tree not made
            // by Read must itself keep to the reader's rules for strings.
            if (c == '\'')
                out += '\'';
            out += c;
        }
        out += '\'';
        break;
    case Value::Kind::Identifier:
        out += value.text;
        break;
    case Value::Kind::Set:
        out += '[';
        for (std::size_t i = 0; i < value.items.size(); ++i)
            out += (i == 0 ? "" : ", ") + value.items[i];
        out += ']';
        break;
    }
}

void PrintObject(const Object& object, std::size_t depth, std::string& out)
{
    // The root has depth 0 here, while MaxDepth counts it as 1.
    const std::string indent(2 * depth, ' ');
    out += indent + "object " + object.name + ": " + object.className + '\n';
    for (const Property& property : object.properties) {
        out += indent + "  " + property.name + " = ";
        PrintValue(property.value, out);
        out += '\n';
    }
    for (const Object& child : object.children)
        PrintObject(child, depth + 1, out);
    out += indent + "end\n";
}

} // namespace

Object Read(std::string_view text)
{
    std::size_t newlines = 0;
    for (const char c : text)
        if (c == '\n')
            ++newlines;
    // The reader counts one line more than there are line feeds: 19999 of them make 20000 lines
    // and pass, 20000 are refused, with the first line too many as the place. This comes before
    // any parsing, so it is reported ahead of faults in earlier lines.
    if (newlines >= std::size_t{MaxLines})
        throw Error(MaxLines + 1, "mehr als " + std::to_string(MaxLines) + " Zeilen");
    return Reader().Read(text);
}

std::string Print(const Object& root)
{
    // What Read accepted stays within its limits when printed. The longest line is a string of
    // 1024 quotes at the deepest level: 16 blanks, a name of 63, " = " and 2050 bytes make 2132 of
    // 4096. The most lines are 256 objects with 64 properties each, plus `object` and `end`: 16896
    // of 20000.
    std::string out;
    PrintObject(root, 0, out);
    return out;
}

} // namespace FormDescription
