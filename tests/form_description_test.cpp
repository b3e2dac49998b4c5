// The form description's reader on its own: what it accepts comes back as the tree written,
// and prints to a text that reads back the same; what it refuses names the line and the fault.
#include "FormDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using FormDescription::Object;
using FormDescription::Value;
using Kind = FormDescription::Value::Kind;

// Leaves kind at Value's default and sets the number alone, so comparing the result with a number
// that was read relies on that default being the kind for integers.
Value Integer(std::int32_t n)
{
    Value value;
    value.integer = n;
    return value;
}
// Builds a quoted-text value, and with another kind also serves Identifier, since both keep their
// characters in text. The string is taken by value and moved in.
Value Text(std::string text, Kind kind = Kind::String)
{
    Value value;
    value.kind = kind;
    value.text = std::move(text);
    return value;
}
// An identifier differs from a string of the same characters just by its kind: clWindowText
// without quotes must not compare equal to 'clWindowText' with them.
Value Identifier(std::string text)
{
    return Text(std::move(text), Kind::Identifier);
}
// The items keep the order given here, so the expected value has to list them as the text does.
Value Set(std::vector<std::string> items)
{
    Value value;
    value.kind = Kind::Set;
    value.items = std::move(items);
    return value;
}

// Takes a tree that was already read, prints it, reads the print and compares the two trees. A
// refusal of the printed text throws out of here and fails the calling test.
void ExpectRoundTrip(const Object& read)
{
    const std::string printed = FormDescription::Print(read);
    const Object again = FormDescription::Read(printed);
    EXPECT_EQ(again, read) << printed;
    // Printing the second tree must give the same text byte for byte, which also catches a
    // difference in the print that comparing the trees would not show.
    EXPECT_EQ(FormDescription::Print(again), printed);
}

TEST(FormDescriptionReader, ReadsTheTreeAsWritten)
{
    const Object form = FormDescription::Read("object Form1: TForm1\n"
                                              "  Left = 466\n"
                                              "  Caption = 'RS232 Kommunikation'\n"
                                              "  Font.Height = -11\n"
                                              "  object GroupBox1: TGroupBox\n"
                                              "    Caption = 'Einstellungen'\n"
                                              "    object Label4: TLabel\n"
                                              "      Caption = 'keine Parität'\n"
                                              "    end\n"
                                              "  end\n"
                                              "  object Label1: TLabel\n"
                                              "    Font.Style = [fsBold, fsUnderline]\n"
                                              "    Font.Color = clWindowText\n"
                                              "  end\n"
                                              "end\n");
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.className, "TForm1");
    EXPECT_EQ(form.line, 1);
    // Stops the test here if the count is wrong, because the indexing below has no bounds check of
    // its own.
    ASSERT_EQ(form.properties.size(), 3u);
    EXPECT_EQ(form.properties[0].name, "Left");
    EXPECT_EQ(form.properties[0].value, Integer(466));
    EXPECT_EQ(form.properties[1].value, Text("RS232 Kommunikation"));
    // A dotted name stays one flat property name; Font does not become an object with a Height
    // inside.
    EXPECT_EQ(form.properties[2].name, "Font.Height");
    EXPECT_EQ(form.properties[2].value, Integer(-11));
    EXPECT_EQ(form.properties[2].line, 4);

    // Two children, not three: Label4 is closed before GroupBox1 ends, so it belongs to the group
    // and not to the form.
    ASSERT_EQ(form.children.size(), 2u);
    const Object& group = form.children[0];
    EXPECT_EQ(group.name, "GroupBox1");
    ASSERT_EQ(group.children.size(), 1u);
    // The size of this property list is not asserted first, so at() is used: an empty list throws
    // and fails the test instead of reading past its end.
    EXPECT_EQ(group.children[0].properties.at(0).value, Text("keine Parität"));
    EXPECT_EQ(group.children[0].line, 7);
    const Object& label = form.children[1];
    EXPECT_EQ(label.properties.at(0).value, Set({"fsBold", "fsUnderline"}));
    EXPECT_EQ(label.properties.at(1).value, Identifier("clWindowText"));
    ExpectRoundTrip(form);
}

// Texts in forms other than the printed one, each read as the same tree as its printed twin.
TEST(FormDescriptionReader, AcceptsEveryFormOfTheSameTree)
{
    // The numbers include both ends of the 32-bit range, leading zeros read as decimal (007 is 7)
    // and -0 read as 0. Inside quotes two quotes stand for one, so '''' is a text of a single
    // quote. Layout may vary too: blank lines around the object, tabs, CR LF line ends, no spaces
    // around '=' and no newline after the last end.
    const std::pair<const char*, Value> cases[] = {
        {"object F: T\nA = 0\nend", Integer(0)},
        {"\n\n  object F: T  \r\n\tA=-2147483648\r\n end \r\n\n", Integer(-2147483648)},
        {"object F : T\n A =  2147483647\nend\n", Integer(2147483647)},
        {"object F: T\n A = 007\nend\n", Integer(7)},
        {"object F: T\n A = -0\nend\n", Integer(0)},
        {"object F: T\n A = ''\nend\n", Text("")},
        {"object F: T\n A = 'it''s'\nend\n", Text("it's")},
        {"object F: T\n A = ''''\nend\n", Text("'")},
        {"object F: T\n A = 'öü ä € 𝄞'\nend\n", Text("öü ä € 𝄞")},
        {"object F: T\n A = [ ]\nend\n", Set({})},
        {"object F: T\n A = [a,b ,  c]\nend\n", Set({"a", "b", "c"})},
        {"object F: T\n A = _x9\nend\n", Identifier("_x9")},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        const Object read = FormDescription::Read(text);
        // Leaves the whole test, not just this round, so the rows after a wrong count are not
        // tried.
        ASSERT_EQ(read.properties.size(), 1u);
        EXPECT_EQ(read.properties[0].value, value);
        ExpectRoundTrip(read);
    }
}

std::string Nested(int depth)
{
    std::string text;
    for (int level = 0; level < depth; ++level)
        text += "object O" + std::to_string(level) + ": T\n";
    for (int level = 0; level < depth; ++level)
        text += "end\n";
    return text;
}

std::string WithChildren(int count)
{
    std::string text = "object F: T\n";
    for (int child = 0; child < count; ++child)
        text += "object C" + std::to_string(child) + ": T\nend\n";
    return text + "end\n";
}

// Numbers the names because a repeated property name is refused as a duplicate before any bound
// could be reached. Property k, counted from 0, stands on line k + 2.
std::string WithProperties(int count)
{
    std::string text = "object F: T\n";
    for (int property = 0; property < count; ++property)
        text += "P" + std::to_string(property) + " = 1\n";
    return text + "end\n";
}

// Each bound is met exactly here and exceeded by one in the refusal test, so a limit that is off
// by one in either direction fails one of the two.
TEST(FormDescriptionReader, TakesEverythingUpToItsBounds)
{
    const Object deep = FormDescription::Read(Nested(FormDescription::MaxDepth));
    // O0 is the form itself, so its grandchild is O2.
    EXPECT_EQ(deep.children.at(0).children.at(0).name, "O2");
    ExpectRoundTrip(deep);
    // One child fewer than the bound, since the enclosing F is itself one of the counted objects.
    EXPECT_EQ(FormDescription::Read(WithChildren(FormDescription::MaxObjects - 1)).children.size(),
              std::size_t(FormDescription::MaxObjects - 1));
    EXPECT_EQ(FormDescription::Read(WithProperties(FormDescription::MaxPropertiesPerObject))
                  .properties.size(),
              std::size_t(FormDescription::MaxPropertiesPerObject));
    const std::string longest(FormDescription::MaxStringBytes, 'x');
    EXPECT_EQ(FormDescription::Read("object F: T\nA = '" + longest + "'\nend\n")
                  .properties.at(0)
                  .value.text,
              longest);
    // Printed at the deepest level with every quote doubled, the line still fits its bound.
    std::string deepest = Nested(FormDescription::MaxDepth);
    // The first end in the text closes the innermost object, so the property lands at the deepest
    // level. The 2 * 1024 quotes between the outer pair read as 1024 quotes, which is just the
    // longest text allowed, while the line in the file is 2054 bytes long.
    deepest.insert(deepest.find("end\n"), "A = '" + std::string(2 * longest.size(), '\'') + "'\n");
    ExpectRoundTrip(FormDescription::Read(deepest));
}

struct Refused
{
    // A std::string rather than a char pointer, because one row holds a NUL byte. That row passes
    // its length, 27, since the constructor without a length would stop at the NUL.
    std::string text;
    // The line the fault is reported on, counted from 1. For a missing end it is the line after
    // the last newline: a text of one header line and its newline gives 2.
    int line;
    // A fragment that must occur somewhere in the message; the line prefix is checked apart from
    // it.
    const char* says;
};

TEST(FormDescriptionReader, RefusesWithTheLineAndTheFault)
{
    // One byte over the bound. The longest accepted text, of exactly MaxStringBytes, is covered by
    // the bounds test.
    const std::string tooLongText(FormDescription::MaxStringBytes + 1, 'x');
    const std::string tooLongName(FormDescription::MaxNameBytes + 1, 'N');
    const Refused cases[] = {
        {"", 1, "keine Formularbeschreibung"},
        {"\n  \n", 3, "keine Formularbeschreibung"},
        {"Left = 1\n", 1, "'object Name: Klasse' erwartet"},
        {"object F: T\n", 2, "'end' fehlt für F"},
        {"object F: T\nobject B: T\nend\n", 4, "'end' fehlt für F"},
        {"end\n", 1, "'end' ohne 'object'"},
        {"object F: T\nend\nobject G: T\nend\n", 3, "Text nach dem letzten 'end'"},
        {"object F T\nend\n", 1, "':' erwartet"},
        {"object F:\nend\n", 1, "Klasse des Objekts erwartet"},
        {"object : T\nend\n", 1, "Name des Objekts erwartet"},
        {"object end: T\nend\n", 1, "'end' ist kein Name"},
        {"object F: T extra\nend\n", 1, "unerwartete Zeichen am Zeilenende"},
        {"object F: T\nend end\n", 2, "unerwartete Zeichen am Zeilenende"},
        {"object F: T\n  object B: T\n  end\n  object B: T\n  end\nend\n", 4,
         "Objektname doppelt: B"},
        {"object F: T\nA = 1\nA = 2\nend\n", 3, "Eigenschaft doppelt: A"},
        {"object F: T\nA 1\nend\n", 2, "'=' erwartet"},
        {"object F: T\nA =\nend\n", 2, "Wert erwartet"},
        {"object F: T\nA = \"x\"\nend\n", 2, "Wert erwartet"},
        {"object F: T\nFont. = 1\nend\n", 2, "Name nach '.' erwartet"},
        {"object F: T\nA = 2147483648\nend\n", 2, "Zahl außerhalb von 32 Bit"},
        {"object F: T\nA = -2147483649\nend\n", 2, "Zahl außerhalb von 32 Bit"},
        {"object F: T\nA = 99999999999999999999999\nend\n", 2, "Zahl außerhalb von 32 Bit"},
        {"object F: T\nA = -\nend\n", 2, "Ziffer erwartet"},
        {"object F: T\nA = 12px\nend\n", 2, "unerwartete Zeichen nach der Zahl"},
        {"object F: T\nA = 1.5\nend\n", 2, "unerwartete Zeichen am Zeilenende"},
        {"object F: T\nA = 'open\nend\n", 2, "Text ohne schließendes '"},
        {"object F: T\nA = 'a''\nend\n", 2, "Text ohne schließendes '"},
        {"object F: T\nA = 'tab\there'\nend\n", 2, "Steuerzeichen im Text"},
        {"object F: T\nA = 'cr\r'\nend\n", 2, "Steuerzeichen im Text"},
        {std::string("object F: T\nA = 'nul\0'\nend\n", 27), 2, "Steuerzeichen im Text"},
        {"object F: T\nA = '\xF6'\nend\n", 2, "kein gültiges UTF-8"},             // Latin-1 ö
        {"object F: T\nA = '\xC3\xB6\xC3'\nend\n", 2, "kein gültiges UTF-8"},     // cut short
        {"object F: T\nA = '\xC0\xAF'\nend\n", 2, "kein gültiges UTF-8"},         // overlong
        {"object F: T\nA = '\xED\xA0\x80'\nend\n", 2, "kein gültiges UTF-8"},     // a surrogate
        {"object F: T\nA = '\xF4\x90\x80\x80'\nend\n", 2, "kein gültiges UTF-8"}, // past U+10FFFF
        {"object F: T\nA = '" + tooLongText + "'\nend\n", 2, "Text länger als 1024 Bytes"},
        {"object F: T\nA = [a b]\nend\n", 2, "']' erwartet"},
        {"object F: T\nA = [a,]\nend\n", 2, "Element der Menge erwartet"},
        {"object F: T\nA = [1]\nend\n", 2, "Element der Menge erwartet"},
        {"object F: T\nA = [a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q]\nend\n", 2,
         "mehr als 16 Elemente in der Menge"},
        {"object F: T\n" + tooLongName + " = 1\nend\n", 2, "Name länger als 63 Zeichen"},
        {"object F: T\nA = " + tooLongName + "\nend\n", 2, "Name länger als 63 Zeichen"},
        {"object F: T\nA.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R.S.T.U.V.W.X.Y.Z.a.b.c.d.e.f.g = "
         "1\nend\n",
         2, "Name länger als 63 Zeichen"},
        {Nested(FormDescription::MaxDepth + 1), FormDescription::MaxDepth + 1,
         "Objekte tiefer als 8 Ebenen verschachtelt"},
        {WithChildren(FormDescription::MaxObjects), 2 * FormDescription::MaxObjects,
         "mehr als 256 Objekte"},
        {WithProperties(FormDescription::MaxPropertiesPerObject + 1),
         FormDescription::MaxPropertiesPerObject + 2, "mehr als 64 Eigenschaften in F"},
        {std::string(FormDescription::MaxLines, '\n'), FormDescription::MaxLines + 1,
         "mehr als 20000 Zeilen"},
        {"object F: T\n" + std::string(FormDescription::MaxLineBytes + 1, ' ') + "\nend\n", 2,
         "Zeile länger als 4096 Bytes"},
    };
    for (const Refused& row : cases) {
        // Some rows are many thousands of characters long, so the trace shows just their
        // beginning.
        SCOPED_TRACE(row.text.substr(0, 80));
        try {
            const Object accepted = FormDescription::Read(row.text);
            // Reached when Read did not throw. The tree is printed so that the failure shows what
            // the text was taken for.
            ADD_FAILURE() << "accepted:\n" << FormDescription::Print(accepted);
        } catch (const FormDescription::Error& error) {
            // Error carries the line as a number as well as in its message, and both have to agree
            // with the row.
            EXPECT_EQ(error.Line(), row.line) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
            // Searching backwards from position 0 can match at the very start and nowhere else, so
            // this tests that the message begins with its line, for example "Zeile 2: ".
            EXPECT_EQ(
                std::string(error.what()).rfind("Zeile " + std::to_string(row.line) + ": ", 0), 0u)
                << error.what();
        }
    }
}

} // namespace
