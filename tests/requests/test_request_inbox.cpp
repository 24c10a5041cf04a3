// The host's pending list: order, ids, the refusals (a full list, the same singer asking
// for the same song again), taking off once, and the desk over the library.
#include "library/LibraryDatabase.h"
#include "requests/LibraryRequestDesk.h"
#include "requests/RequestInbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The address is fixed, so two requests from here differ only in singer, song and key.
SongRequest Asked(const std::string& name, std::int64_t song, int key = 0) {
    SongRequest request;
    request.name = name;
    request.songId = song;
    request.key = key;
    request.address = "10.0.0.2";
    return request;
}

TEST(RequestInbox, KeepsRequestsUntilTakenOnce) {
    RequestInbox inbox;
    int changes = 0;
    inbox.SetChanged([&] { ++changes; });
    EXPECT_TRUE(inbox.Add(Asked("Ann", 1, 2), "Halo").Accepted());
    EXPECT_TRUE(inbox.Add(Asked("Bob", 1), "Halo").Accepted());
    EXPECT_TRUE(inbox.Add(Asked("Ann", 2), "Hello").Accepted());
    // The same singer for the same song, in any case: once is enough.
    EXPECT_EQ(inbox.Add(Asked("ANN", 1), "Halo").refusal, RequestRefusal::Duplicate);
    // The duplicate rule must fold case beyond ASCII: lowering only A to Z would let "ÄNNCHEN" in
    // as a second singer.
    EXPECT_EQ(inbox.Add(Asked("ännchen", 3), "x").refusal, RequestRefusal::None);
    EXPECT_EQ(inbox.Add(Asked("ÄNNCHEN", 3), "x").refusal, RequestRefusal::Duplicate);
    // Six adds, two refused as duplicates: the callback runs for the four accepted ones and stays
    // silent on a refusal.
    EXPECT_EQ(changes, 4);

    const std::vector<PendingRequest> pending = inbox.Pending();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].name, "Ann");
    EXPECT_EQ(pending[0].title, "Halo");
    EXPECT_EQ(pending[0].key, 2);
    EXPECT_EQ(pending[2].songId, 2);
    std::set<std::string> ids;
    for (const PendingRequest& p : pending)
        ids.insert(p.id);
    // A set drops repeats, so four entries mean four distinct ids.
    EXPECT_EQ(ids.size(), 4u);

    // The list read above is a snapshot, so its ids and positions stay usable after the inbox
    // changes.
    const std::optional<PendingRequest> taken = inbox.Take(pending[1].id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, "Bob");
    EXPECT_FALSE(inbox.Take(pending[1].id)); // accepted and rejected at once: only one wins
    EXPECT_FALSE(inbox.Take("no such id"));
    EXPECT_EQ(inbox.Count(), 3);
    // Only the successful take adds to the four earlier changes; the two that found nothing do not
    // notify.
    EXPECT_EQ(changes, 5);
    // A taken request may be asked for again.
    EXPECT_TRUE(inbox.Add(Asked("Bob", 1), "Halo").Accepted());
}

TEST(RequestInbox, HoldsAtMostAHundred) {
    RequestInbox inbox;
    // All ask for the same song, so each needs a name of its own or the duplicate rule would
    // refuse the second one.
    for (int i = 0; i < RequestInbox::kMaxPending; ++i)
        ASSERT_TRUE(inbox.Add(Asked("Singer " + std::to_string(i), 1), "Halo").Accepted());
    EXPECT_EQ(inbox.Add(Asked("One more", 1), "Halo").refusal, RequestRefusal::Full);
    // Taking one makes room for exactly the request that was just refused.
    inbox.Take(inbox.Pending().front().id);
    EXPECT_TRUE(inbox.Add(Asked("One more", 1), "Halo").Accepted());
}

TEST(LibraryRequestDesk, TakesOnlyTheLibrarysSongsWhileOpen) {
    TempDir dir;
    const std::string path = dir.Path("library.sqlite");
    // Declared outside the block because UpsertSong fills in the id, which the requests below need
    // after the database is closed.
    LibrarySong song;
    {
        LibraryDatabase db;
        ASSERT_TRUE(db.Open(path).ok());
        song.path = "/songs/ABBA - Dancing Queen.mp3";
        song.name = "ABBA - Dancing Queen";
        song.artist = "ABBA";
        song.title = "Dancing Queen";
        ASSERT_TRUE(db.UpsertSong(song).ok());
    }
    LibraryRequestDesk desk(path);
    ASSERT_EQ(desk.Search("danc", 30).size(), 1u);
    // The library holds a single song, so the next id belongs to none.
    EXPECT_EQ(desk.AddRequest(Asked("Ann", song.id + 1)).refusal, RequestRefusal::UnknownSong);
    EXPECT_TRUE(desk.AddRequest(Asked("Ann", song.id, -3)).Accepted());
    ASSERT_EQ(desk.Inbox().Pending().size(), 1u);
    // The request carries no title; the desk looks it up in the library by id.
    EXPECT_EQ(desk.Inbox().Pending()[0].title, "Dancing Queen");
    EXPECT_EQ(desk.PendingCount(), 1);
    desk.SetTakingRequests(false);
    // The song is known and Bob has not asked yet, so only the closed desk can be the reason.
    EXPECT_EQ(desk.AddRequest(Asked("Bob", song.id)).refusal, RequestRefusal::Closed);

    RequestRotation rotation;
    rotation.now = RequestRotationSlot{"Cy", "Halo"};
    rotation.singers = {{"Ann", 1, 200}};
    desk.SetRotation(rotation);
    EXPECT_EQ(desk.Rotation().now->name, "Cy");
    // The rotation was set without a pending count; the desk supplies it from its inbox, where
    // Ann's request still waits.
    EXPECT_EQ(desk.Rotation().pending, 1);
}

} // namespace
