/*
 * Checks the parser on a text that mixes good and malformed lines, then compares the built-in
 * table, id by id, with the strings loaded from the resource module.
 */
#include "texts/StringTable.h"

#include "platform/qt/ResourceModule.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, ParsesEntriesSkipsTheRestAndUndoesEscapes) {
    // The comment line holds a tab as well, so a missing tab is not what drops it. Blanks around
    // an id are accepted, and the unterminated last line still yields an entry, with empty text.
    const StringMap m = ParseStringTable("# a comment\t9\n"
                                         "3\tTitle\n"
                                         " 7 \tTwo\\nlines\\tand a \\\\ tab\n"
                                         "\tno id\n"
                                         "x1\tnot a number\n"
                                         "no tab at all\n"
                                         "\n"
                                         "8\tends with a backslash\\\n"
                                         "9\t");
    EXPECT_EQ(m, (StringMap{{3, "Title"},
                            {7, "Two\nlines\tand a \\ tab"},
                            {8, "ends with a backslash\\"},
                            {9, ""}}));
}

TEST(StringTable, TheBuiltInTableIsTheSkinModulesCopy) {
    ResourceModule* module = ResourceModule::Load();
    ASSERT_NE(module, nullptr);
    for (unsigned id = 0; id < 200; ++id)
        EXPECT_EQ(ProgramString(id), LoadModuleString(module, id)) << "string " << id;
    EXPECT_EQ(ProgramString(3), "Tovik Karaphon");
    // The version string is configured into both from the project's version.
    EXPECT_EQ(ProgramString(74).find('@'), std::string::npos);
    // A limit of 5 gives back four characters, as for a buffer that keeps one place for its
    // terminator.
    EXPECT_EQ(ProgramString(38, 5), "This");
    EXPECT_EQ(ProgramString(9999), "");
    ResourceModule::Free(module);
}

} // namespace
