#include <gtest/gtest.h>

#include "platform/Strings.h"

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
