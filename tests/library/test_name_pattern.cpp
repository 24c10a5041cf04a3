// The fields a file name gives: the karaoke conventions and user patterns, and the
// patterns that are refused.
#include "library/NamePattern.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of names through Parse and then FromName. The rows fix several rules: a field ends
// at the first separator that fits, so "{artist}_{title}" splits "ABBA_Dancing_Queen" into "ABBA"
// and "Dancing_Queen"; literal text matches in either case; {any} consumes text that no field
// reports.
TEST(NamePattern, GivesTheFields) {
    const struct {
        // An empty pattern parses without error and leaves the naming conventions to split the
        // name.
        const char* pattern;
        const char* name;
        const char* disc;
        const char* artist;
        // Without a title from the pattern or the conventions' separator, this is the whole name:
        // "{disc} - {artist}" on "SC1-01 - ABBA" gives "SC1-01 - ABBA".
        const char* title;
    } cases[] = {
        {"", "SC8125-01 - ABBA - Dancing Queen", "SC8125-01", "ABBA", "Dancing Queen"},
        {"", "SF001-14 - Abba - Take A Chance On Me - Live", "SF001-14", "Abba",
         "Take A Chance On Me - Live"},
        {"", "PHM0805.07 - Sigur Rós - Hoppípolla", "PHM0805.07", "Sigur Rós", "Hoppípolla"},
        {"", "ABBA - Dancing Queen", "", "ABBA", "Dancing Queen"},
        {"", "Blink-182 - All The Small Things", "", "Blink-182", "All The Small Things"},
        {"", "AC-DC - Back In Black", "", "AC-DC", "Back In Black"},
        {"", "The Beatles - Ob-La-Di, Ob-La-Da", "", "The Beatles", "Ob-La-Di, Ob-La-Da"},
        {"", "Queen - Bohemian Rhapsody - Live - 1986", "", "Queen",
         "Bohemian Rhapsody - Live - 1986"},
        {"", "Dancing Queen", "", "", "Dancing Queen"},
        {"", "宇多田ヒカル - First Love", "", "宇多田ヒカル", "First Love"},
        {"", "ABBA-Dancing Queen", "", "", "ABBA-Dancing Queen"},
        {"", " - ", "", "", "-"},
        {"{disc}_{artist}_{title}", "SC8125-01_ABBA_Dancing Queen", "SC8125-01", "ABBA",
         "Dancing Queen"},
        {"{artist}_{title}", "ABBA_Dancing_Queen", "", "ABBA", "Dancing_Queen"},
        {"{title} ({artist})", "Dancing Queen (ABBA)", "", "ABBA", "Dancing Queen"},
        {"{disc} {artist} - {title}", "SC8125-01 ABBA - Dancing Queen", "SC8125-01", "ABBA",
         "Dancing Queen"},
        {"{any} - {artist} - {title}", "01 - ABBA - Dancing Queen", "", "ABBA", "Dancing Queen"},
        {"{artist} FEAT. {title}", "abba feat. queen", "", "abba", "queen"},
        {"{disc} - {artist}", "SC1-01 - ABBA", "SC1-01", "ABBA", "SC1-01 - ABBA"},
        // A name the pattern does not fit falls back to the conventions.
        {"{title} ({artist})", "ABBA - Dancing Queen", "", "ABBA", "Dancing Queen"},
        {"{title} ({artist})", "Dancing Queen ()", "", "", "Dancing Queen ()"},
    };
    for (const auto& c : cases) {
        NamePattern pattern;
        // A failed parse ends the whole test here, since the field checks below would say nothing
        // about that pattern.
        ASSERT_TRUE(pattern.Parse(c.pattern).ok()) << c.pattern;
        const NameFields f = NamePattern::FromName(c.name, &pattern);
        EXPECT_EQ(f.disc, c.disc) << c.pattern << " on " << c.name;
        EXPECT_EQ(f.artist, c.artist) << c.pattern << " on " << c.name;
        EXPECT_EQ(f.title, c.title) << c.pattern << " on " << c.name;
    }
}

TEST(NamePattern, GivesUpOnANameThatCannotFitWithoutSearchingForever) {
    NamePattern pattern;
    ASSERT_TRUE(pattern.Parse("{any} {any} {any} {any} {any} {any} {any} {title}!").ok());
    // With no "!" at the end nothing can match, yet the eight fields can divide 1000 spaces in a
    // vast number of ways. No time limit is set, so plain backtracking would show up as a hang.
    const std::string spaces(1000, ' ');
    NameFields fields;
    EXPECT_FALSE(pattern.Match(spaces + "x", fields));
    // The seven {any} fields take "a" to "g", one word each, which leaves "h i" for the title
    // before the "!".
    EXPECT_TRUE(pattern.Match("a b c d e f g h i!", fields));
    EXPECT_EQ(fields.title, "h i");
}

TEST(NamePattern, RefusesPatternsItCannotUse) {
    // In order: fields with no text between them, an unknown field, an unclosed brace, a stray
    // brace, neither artist nor title, no field at all, and nine fields where the test above
    // parses eight.
    const char* const bad[] = {
        "{artist}{title}",
        "{foo} - {title}",
        "{artist - {title}",
        "artist} - {title}",
        "{disc} - {any}",
        "plain text",
        "{any}.{any}.{any}.{any}.{any}.{any}.{any}.{any}.{title}",
    };
    for (const char* p : bad) {
        NamePattern pattern;
        const LibraryResult r = pattern.Parse(p);
        EXPECT_EQ(r.kind, LibraryErrorKind::BadPattern) << p;
        EXPECT_FALSE(r.reason.empty()) << p;
        // The object is new for each pattern, so this shows that a refused pattern leaves nothing
        // behind, not that it clears an earlier one.
        EXPECT_TRUE(pattern.IsEmpty()) << p;
    }
}

} // namespace
