#include <gtest/gtest.h>

#include "base/Strings.h"

TEST(TStrings, NameValueRules)
{
    TStringList l({"DriverName=Interbase", "Database=x:y", "Password=old", "SQLDialect=3"});
    l.SetValue("password", "new");           // names match without regard to case
    EXPECT_EQ(l.Get(2), "password=new");     // the line keeps its place
    l.SetValue("RoleName", "R");             // a new name is appended
    EXPECT_EQ(l.Get(4), "RoleName=R");
    l.SetValue("PASSWORD", "");              // an empty value removes the line
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.IndexOfName("Password"), -1);
    l.SetValue("Missing", "");               // and adds nothing when absent
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Values("database"), "x:y");
    EXPECT_EQ(l.Values("none"), "");
}

TEST(TStrings, ValueKeepsLaterEqualsSigns)
{
    TStringList l({"Trim Char=False", "a=b=c"});
    EXPECT_EQ(l.Values("A"), "b=c");
    EXPECT_EQ(l.Names(0), "Trim Char");
}

// A text becomes lines at CR LF, CR or LF; a break at its end adds no empty line.
TEST(TStrings, SetTextBreaksAtEachLineEnd)
{
    const struct
    {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\n", {""}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        TStringList l({"old"});
        l.SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(l.Lines(), c.lines) << c.text;
    }
    TStringList l;
    l.SetText("x\r\ny");
    EXPECT_EQ(l.Text(), "x\r\ny\r\n");
}
