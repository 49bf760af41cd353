#include <gtest/gtest.h>

#include "base/Cp1252.h"
#include "files/WinPath.h"

// What the ini and registry layers rely on at their byte boundary: one
// character per byte, every byte back unchanged, NUL included.
TEST(Cp1252, OneCharacterPerByteNulIncluded)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Cp1252::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0], QChar(0));
    EXPECT_EQ(text[0x81], QChar(0x81)); // an undefined byte keeps its value
    bool ok = false;
    EXPECT_EQ(Cp1252::encode(text, &ok), all);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(Cp1252::canEncode(QString::fromUtf8("😀")));
    EXPECT_TRUE(Cp1252::canEncode(QString::fromUtf8("Œuvre – « déjà » ™")));
}

// The log writer's encoder gives encode()'s bytes for every UTF-16 unit.
TEST(Cp1252, AppendGivesEncodesBytes)
{
    QString every;
    for (int u = 0; u < 0x10000; ++u)
        every.append(QChar(char16_t(u)));
    QByteArray appended("head:");
    for (qsizetype i = 0; i < every.size(); i += 4096)
        Cp1252::append(appended, QStringView(every).mid(i, 4096));
    ASSERT_EQ(appended.size(), 5 + every.size());
    for (int u = 0; u < 0x10000; ++u)
        ASSERT_EQ(appended[5 + u], Cp1252::encode(QString(QChar(char16_t(u))))[0]) << u;
    const QString mixed = QString::fromUtf8("Œuvre – « déjà » ™ 😀 ✓");
    QByteArray out;
    Cp1252::append(out, mixed);
    EXPECT_EQ(out, Cp1252::encode(mixed));
}

TEST(WinPath, DrivesWithoutARootAndTheHostRoot)
{
    const QString r = WinPath::root();
    EXPECT_EQ(WinPath::toHost("C:dir\\f"), r + "/drive_c/dir/f");
    EXPECT_EQ(WinPath::toHost("Z:"), "/");
    EXPECT_EQ(WinPath::toHost("z:usr"), "/usr");
    EXPECT_EQ(WinPath::toHost(""), "");
    EXPECT_EQ(WinPath::fromHost("/"), "Z:\\");
    EXPECT_EQ(WinPath::toHost(WinPath::fromHost("/opt/x y/é")), "/opt/x y/é");
}
