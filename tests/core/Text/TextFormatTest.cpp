// The formatter must write exactly what printf writes in the "C" locale, whatever locale the host sets.
#include "CBenchCounter.h"
#include "CString.h"
#include "CTextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <string>

using namespace zek;

namespace
{

template<typename... Args>
std::string viaFormatter(const char* format, Args... args)
{
    char buf[1024];
    formatText(buf, sizeof(buf), format, args...);
    return buf;
}

template<typename... Args>
std::string viaPrintf(const char* format, Args... args)
{
    char buf[1024];
    std::snprintf(buf, sizeof(buf), format, args...);
    return buf;
}

#define EXPECT_LIKE_PRINTF(...) EXPECT_EQ(viaFormatter(__VA_ARGS__), viaPrintf(__VA_ARGS__)) << #__VA_ARGS__

// Switches the process to a locale whose decimal separator is ','; the test build generates one under
// LOCPATH when the system has none installed. (setlocale rather than newlocale: glibc's newlocale leaks its
// search path when LOCPATH is set.)
bool setCommaLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR"})
        if (std::setlocale(LC_ALL, name))
            return true;
    return false;
}

} // namespace

// Run while the process is still in the "C" locale, where printf is the reference.
TEST(TextFormat, MatchesPrintfInTheCLocale)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             0.125,
                             -3.14159,
                             1e-7,
                             123456.789,
                             1e21,
                             9.9999999,
                             5e-324,
                             1.7976931348623157e308};
    const char* floatFormats[] = {"%f",    "%.0f",    "%.1f",  "%.4f",  "%.8f",    "%6.1f", "%7.0f",
                                  "%4.0f", "%-9.2f|", "%+.3f", "% .2f", "%010.3f", "%e",    "%.3E",
                                  "%g",    "%.3g",    "%G",    "%.10g", "%.0e"};
    for (const char* f : floatFormats)
    {
        SCOPED_TRACE(testing::Message() << "f " << f);
        for (double v : values)
            EXPECT_LIKE_PRINTF(f, v);
    }
    EXPECT_LIKE_PRINTF("%f %F", std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity());
    EXPECT_LIKE_PRINTF("%5.1f|%-6f|", std::nan(""), std::numeric_limits<double>::infinity());

    EXPECT_LIKE_PRINTF("%d %i %5d %-5d| %05d %+d % d", 42, -42, 7, 7, -7, 7, 7);
    EXPECT_LIKE_PRINTF("%u %x %X %#x %o %#o %.3d %.0d|", 4000000000u, 255u, 255u, 255u, 8u, 8u, 5, 0);
    EXPECT_LIKE_PRINTF("%ld %lld %lu %zu %hhd %hd", -5L, -6LL, 7UL, size_t(8), 300, 70000);
    EXPECT_LIKE_PRINTF("%d %lld", INT32_MIN, static_cast<long long>(INT64_MIN));
    EXPECT_LIKE_PRINTF("[%s] [%8s] [%-8s] [%.2s] [%c%c] %%", "text", "r", "l", "cut", 'a', 'b');
    EXPECT_LIKE_PRINTF("%*d|%-*d|%.*f", 6, 1, 4, 2, 2, 0.555);
    EXPECT_LIKE_PRINTF("%p", static_cast<const void*>(&values[0]));
}

TEST(TextFormat, BoundsAndLength)
{
    char small[6];
    EXPECT_EQ(formatText(small, sizeof(small), "%s", "0123456789"), 10);
    EXPECT_STREQ(small, "01234");
    EXPECT_EQ(formatText(nullptr, 0, "%d", 12345), 5);
    char buf[32];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif
    formatText(buf, sizeof(buf), "%s", static_cast<const char*>(nullptr));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    EXPECT_STREQ(buf, "(null)");
    const char* trailingPercent = "end%";
    formatText(buf, sizeof(buf), trailingPercent, 0);
    EXPECT_STREQ(buf, "end%");
}

TEST(TextFormatInCommaLocale, NumbersKeepTheirPoint)
{
    if (!setCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma is available (set LOCPATH)";

    auto check = [](const char* how)
    {
        // The locale is really in force: printf now writes a comma.
        ASSERT_EQ(viaPrintf("%.1f", 0.5), "0,5") << how;

        EXPECT_EQ(viaFormatter("%.1f", 0.5), "0.5") << how;
        EXPECT_EQ(viaFormatter("init time: %.4f s @ %.4f s", 0.25, 1.5), "init time: 0.2500 s @ 1.5000 s")
            << how;
        EXPECT_EQ(viaFormatter("%g %e", 0.5, 1234.5), "0.5 1.234500e+03") << how;

        bool ok = false;
        EXPECT_EQ(parseDoubleNarrow("0.5", &ok), 0.5) << how;
        EXPECT_TRUE(ok);
        EXPECT_EQ(parseDoubleNarrow("0,5", &ok), 0.5) << how;
        EXPECT_TRUE(CString("0.7").toBool(false));
        EXPECT_STREQ(CString::fromFixedPoint(-123, 2).narrowText(), "-1.23") << how;
        EXPECT_STREQ(CString::fromInt(1234567).narrowText(), "1234567") << how;

        CBenchCounter counter{2, 7000000, 5000000};
        char line[256];
        ASSERT_TRUE(formatBenchLine(line, sizeof(line), 3, counter));
        EXPECT_STREQ(
            line, "BENCH 3:    2.0 msec,       2 calls, 1.00000000 ms/call, 3500000 tk/call, peak 5000000 tk")
            << how;
    };

    // For the whole process ...
    check("setlocale");

    // ... and per thread, as a host may set it on its audio or UI thread only.
    locale_t comma = duplocale(LC_GLOBAL_LOCALE);
    std::setlocale(LC_ALL, "C");
    ASSERT_NE(comma, static_cast<locale_t>(0));
    uselocale(comma);
    check("uselocale");
    uselocale(LC_GLOBAL_LOCALE);
    freelocale(comma);
}
