/*
 * Tests movie playback at two levels. The first fixture runs MciDevice against a backend that
 * records each service call as text, and feeds the end-of-movie events through the window's
 * HandleEvent back to the device. The second runs the SdlMovie player on AVI files written by the
 * tests, moves a virtual clock, and compares window pixels, mixed sound and notifications with
 * what was written. In both, an end is only seen once the events are polled, so the tests advance
 * first and drain afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Movie.h"
#include "platform/Window.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlServices.h"
#include "support/AviWriter.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"
#include "window/MainWindow.h"
#include "window/MovieDevice.h"

namespace {

using platform::MovieResult;
using Kind = platform::WindowEvent::Kind;

// The device through the test backend: what the engine asks of the movie service and how
// the window's notifications drive it.
class MovieDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        hp = &headless::Install();
        // The test backend fails to open a missing file, so one must exist, but any content will
        // do.
        dir.Write("OP.AVI", "not looked at here");
        path = dir.Path() + "OP.AVI";
        window.movie = &movie;
    }

    void TearDown() override
    {
        window.movie = nullptr;
    }

    // The window's drain, as the main loop runs it.
    void Drain()
    {
        platform::WindowEvent event;
        // Backend events reach the device through this loop alone: until it runs, an end that has
        // happened is merely queued.
        while (platform::Window().PollEvent(event))
            window.HandleEvent(event);
    }

    std::vector<std::string> Calls(std::initializer_list<std::string> calls) { return calls; }

    headless::HeadlessPlatform* hp = nullptr;
    TempDir dir;
    std::string path;
    MainWindow window;
    // Takes the window's address, so it is declared after window; it is then also destroyed first.
    MciDevice movie{&window, kMciAviVideo};
};

TEST_F(MovieDeviceTest, OpenShowsTheMovieOverTheWholeClientAreaAndPlayAsksForItsEnd)
{
    ASSERT_TRUE(movie.Open(path.c_str()));
    EXPECT_EQ(movie.open, 1);
    EXPECT_EQ(movie.deviceId, 1u);
    EXPECT_TRUE(movie.file == path.c_str());
    EXPECT_EQ(movie.playing, 0);
    ASSERT_TRUE(movie.Play(false));
    EXPECT_EQ(movie.playing, 1);
    EXPECT_EQ(movie.loop, 0);
    EXPECT_EQ(hp->movieCalls, Calls({"open AVIVideo " + path, "window 1", "put 1 0 0 640 480", "play 1"}));
}

TEST_F(MovieDeviceTest, EndOfAMovieWithoutLoopStopsAndClosesItAndItOpensAgain)
{
    ASSERT_TRUE(movie.Open(path.c_str()));
    ASSERT_TRUE(movie.Play(false));
    hp->movieCalls.clear();
    // Queues the successful end; Drain delivers it, and the device then stops and closes itself.
    hp->EndMovie();
    Drain();
    EXPECT_EQ(movie.playing, 0);
    EXPECT_EQ(movie.open, 0);
    EXPECT_EQ(movie.deviceId, 0u);
    EXPECT_EQ(hp->movieCalls, Calls({"stop 1", "close 1"}));
    EXPECT_EQ(headless::MoviesOpen(), 0u);

    // The same object plays the next movie.
    ASSERT_TRUE(movie.Open(path.c_str()));
    ASSERT_TRUE(movie.Play(false));
    EXPECT_EQ(movie.deviceId, 2u);
    EXPECT_EQ(movie.playing, 1);
}

TEST_F(MovieDeviceTest, LoopingMovieStartsAgainAtEveryEndUntilStopped)
{
    hp->movieLengthMs = 400;
    ASSERT_TRUE(movie.Open(path.c_str()));
    ASSERT_TRUE(movie.Play(true));
    hp->movieCalls.clear();
    for (int round = 0; round < 3; ++round) {
        // The movie lasts 400 ms, so 399 bring nothing and the next one brings the end. The play
        // that follows starts a fresh 400 ms, which lets each round repeat the same steps.
        hp->Advance(399);
        Drain();
        EXPECT_TRUE(hp->movieCalls.empty()) << round;
        hp->Advance(1);
        Drain();
        EXPECT_EQ(hp->movieCalls, Calls({"seek 1", "play 1"})) << round;
        EXPECT_EQ(movie.playing, 1);
        EXPECT_EQ(movie.open, 1);
        hp->movieCalls.clear();
    }
    // Stop also ends the looping: a later end would seek and play once more, yet 1000 ms add
    // nothing to the stop itself.
    ASSERT_TRUE(movie.Stop());
    EXPECT_EQ(movie.playing, 0);
    hp->Advance(1000);
    Drain();
    EXPECT_EQ(hp->movieCalls, Calls({"stop 1"}));
    EXPECT_EQ(movie.open, 1);
}

TEST_F(MovieDeviceTest, StopBringsNoSuccessfulEndEvenWhenTheEndWasAlreadyQueued)
{
    ASSERT_TRUE(movie.Open(path.c_str()));
    ASSERT_TRUE(movie.Play(false));
    // The end lies in the queue before Stop is called. If it still took effect, the drain would
    // close the movie, so open staying 1 is the telling check.
    hp->EndMovie();
    ASSERT_TRUE(movie.Stop());
    hp->movieCalls.clear();
    Drain();
    EXPECT_TRUE(hp->movieCalls.empty());
    EXPECT_EQ(movie.open, 1);
    EXPECT_EQ(movie.playing, 0);

    ASSERT_TRUE(movie.Play(false));
    ASSERT_TRUE(movie.Stop());
    Drain();
    EXPECT_EQ(movie.open, 1);
}

TEST_F(MovieDeviceTest, OnlyASuccessfulEndOfThisDeviceReachesIt)
{
    ASSERT_TRUE(movie.Open(path.c_str()));
    ASSERT_TRUE(movie.Play(false));
    hp->movieCalls.clear();
    // The second field is the result code, the third the device id. The first row is a success of
    // device 7, the others are unsuccessful results of device 1, so each misses one of the two
    // conditions.
    const platform::WindowEvent others[] = {
        {Kind::MovieNotify, platform::MCI_NOTIFY_SUCCESSFUL, 7},
        {Kind::MovieNotify, platform::MCI_NOTIFY_ABORTED, 1},
        {Kind::MovieNotify, platform::MCI_NOTIFY_SUPERSEDED, 1},
        {Kind::MovieNotify, platform::MCI_NOTIFY_FAILURE, 1},
    };
    for (const platform::WindowEvent& e : others)
        hp->events.push_back(e);
    Drain();
    EXPECT_TRUE(hp->movieCalls.empty());
    EXPECT_EQ(movie.playing, 1);
    // Without an attached movie nothing is called either.
    window.movie = nullptr;
    hp->events.push_back({Kind::MovieNotify, platform::MCI_NOTIFY_SUCCESSFUL, 1});
    Drain();
    EXPECT_TRUE(hp->movieCalls.empty());
}

TEST_F(MovieDeviceTest, FailuresReturnFalseAndLeaveNoDeviceOpen)
{
    // A file that is not there.
    EXPECT_FALSE(movie.Open((dir.Path() + "NONE.AVI").c_str()));
    EXPECT_EQ(movie.open, 0);
    EXPECT_EQ(headless::MoviesOpen(), 0u);
    EXPECT_FALSE(movie.Play(false));
    EXPECT_FALSE(movie.Stop());
    movie.Close();

    // The window refused: the device opened for it is closed again.
    hp->failMovieWindow = true;
    hp->movieCalls.clear();
    EXPECT_FALSE(movie.Open(path.c_str()));
    EXPECT_EQ(movie.open, 0);
    EXPECT_EQ(movie.deviceId, 0u);
    EXPECT_EQ(headless::MoviesOpen(), 0u);
    // No put follows the refused window call. The id is 1 because the missing file above took
    // none.
    EXPECT_EQ(hp->movieCalls, Calls({"open AVIVideo " + path, "window 1", "close 1"}));
    hp->failMovieWindow = false;

    // Play refused.
    ASSERT_TRUE(movie.Open(path.c_str()));
    hp->failMoviePlay = true;
    EXPECT_FALSE(movie.Play(false));
    // The device stays open after a refused Play, which is why the next Play needs no Open.
    EXPECT_EQ(movie.playing, 0);
    hp->failMoviePlay = false;

    // Stop refused: still playing.
    ASSERT_TRUE(movie.Play(false));
    hp->failMovieStop = true;
    EXPECT_FALSE(movie.Stop());
    EXPECT_EQ(movie.playing, 1);
    hp->failMovieStop = false;
}

TEST_F(MovieDeviceTest, OpenOnAnOpenDeviceClosesTheFirstOne)
{
    ASSERT_TRUE(movie.Open(path.c_str()));
    hp->movieCalls.clear();
    ASSERT_TRUE(movie.Open(path.c_str()));
    // The old device is closed before the new one opens, which gets a fresh id.
    EXPECT_EQ(hp->movieCalls, Calls({"close 1", "open AVIVideo " + path, "window 2", "put 2 0 0 640 480"}));
    EXPECT_EQ(headless::MoviesOpen(), 1u);
}

TEST_F(MovieDeviceTest, KindsOpenWithTheirTypeOnlyTheVideoKindInTheWindowAndNeverCdAudio)
{
    // Indexed by kind, so the order must follow the kMci values; AVIVideo at 12 is the last one
    // the loop reaches.
    const char* names[] = {"all",     "animation", "cdaudio", "dat",       "digitalvideo", "other",   "scanner",
                           "overlay", "sequencer", "vcr",     "videodisc", "waveaudio",    "AVIVideo"};
    for (int32_t kind = 0; kind <= kMciAviVideo; ++kind) {
        hp->movieCalls.clear();
        // Lives for one round: its destructor closes it although it is still playing, so the count
        // after the loop is 0.
        MciDevice device(&window, kind);
        const bool opened = device.Open(path.c_str());
        if (kind == kMciCdAudio) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(hp->movieCalls.empty());
            continue;
        }
        ASSERT_TRUE(opened) << kind;
        const std::string id = std::to_string(device.deviceId);
        std::vector<std::string> expected = {std::string("open ") + names[kind] + " " + path};
        if (kind == kMciAviVideo)
            expected.insert(expected.end(), {"window " + id, "put " + id + " 0 0 640 480"});
        EXPECT_EQ(hp->movieCalls, expected) << kind;
        ASSERT_TRUE(device.Play(true));
    }
    EXPECT_EQ(headless::MoviesOpen(), 0u);
}

TEST_F(MovieDeviceTest, DeletingAPlayingDeviceStopsAndClosesIt)
{
    auto* other = new MciDevice(&window, kMciAviVideo);
    ASSERT_TRUE(other->Open(path.c_str()));
    ASSERT_TRUE(other->Play(false));
    hp->movieCalls.clear();
    delete other;
    EXPECT_EQ(hp->movieCalls, Calls({"stop 1", "close 1"}));
    EXPECT_EQ(headless::MoviesOpen(), 0u);
}

// The real player, run over the test backend's window and its sound on the virtual clock.
class MoviePlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        hp = &headless::Install();
        ASSERT_TRUE(platform::Window().Create("movie", 640, 480));
    }

    void TearDown() override
    {
        // Closes what a test left open before the members go; a sound buffer still alive after
        // that fails the test.
        player.CloseAll();
        EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    }

    std::string Movie(const MovieSpec& spec, const char* name = "M.AVI")
    {
        const std::string path = dir.Path() + name;
        // Besides writing the file, WriteAvi fills sound with the movie's samples, which tests
        // compare with the mixed output.
        EXPECT_TRUE(WriteAvi(path, spec, sound));
        return path;
    }

    uint32_t OpenInWindow(const std::string& path)
    {
        uint32_t id = 0;
        EXPECT_EQ(player.Open("AVIVideo", path.c_str(), id), MovieResult::Ok);
        EXPECT_EQ(player.SetWindow(id), MovieResult::Ok);
        EXPECT_EQ(player.PutDestination(id, 0, 0, 640, 480), MovieResult::Ok);
        return id;
    }

    // Notifications drained so far, as codes.
    std::vector<int32_t> Notifications(uint32_t id)
    {
        std::vector<int32_t> codes;
        platform::WindowEvent event;
        // Polling takes events out of the queue, so each call returns just those that came since
        // the last one.
        while (player.PollNotify(event)) {
            EXPECT_EQ(event.kind, Kind::MovieNotify);
            EXPECT_EQ(event.b, static_cast<int32_t>(id));
            codes.push_back(event.a);
        }
        return codes;
    }

    static bool Near(const uint8_t* p, Bgr c)
    {
        // The bytes are in blue, green, red order, and each may differ by up to 2.
        return std::abs(p[0] - c.b) <= 2 && std::abs(p[1] - c.g) <= 2 && std::abs(p[2] - c.r) <= 2;
    }

    // Runs the clock 10 ms at a time, as passes would, until ms have passed or the end came;
    // returns the time of the end (or -1). Pictures are checked in the middle of their time.
    int32_t PlayThrough(uint32_t id, int32_t ms, int firstFrame, int frames, int fps)
    {
        // At 10 pictures a second the period is 100 ms and the checks fall on 50, 150, 250 and so
        // on; at 250 picture firstFrame + 2 is expected.
        const int32_t period = 1000 / fps;
        for (int32_t t = 10; t <= ms; t += 10) {
            // The clock moves first, then the due picture is drawn; reading the window before
            // PresentFrames would see the old one.
            hp->Advance(10);
            player.PresentFrames();
            if (t % period == period / 2 && t / period < frames) {
                const int k = firstFrame + t / period;
                // Row 100 lies in the upper half and row 380 in the lower one; the two corner
                // points show that the picture reaches the window's edges.
                EXPECT_TRUE(Near(hp->windowImage.Pixel(320, 100), TopColour(k))) << "top at " << t;
                EXPECT_TRUE(Near(hp->windowImage.Pixel(320, 380), BottomColour(k))) << "bottom at " << t;
                EXPECT_TRUE(Near(hp->windowImage.Pixel(5, 5), TopColour(k))) << "corner at " << t;
                EXPECT_TRUE(Near(hp->windowImage.Pixel(634, 474), BottomColour(k))) << "corner at " << t;
            }
            const std::vector<int32_t> codes = Notifications(id);
            if (!codes.empty()) {
                // The first notification must be a successful end and stand alone. The returned t
                // counts from this call, not from the movie's start.
                EXPECT_EQ(codes, std::vector<int32_t>{platform::MCI_NOTIFY_SUCCESSFUL});
                return t;
            }
        }
        return -1;
    }

    headless::HeadlessPlatform* hp = nullptr;
    TempDir dir;
    sdl::SdlMovie player;
    std::vector<int16_t> sound;
};

TEST_F(MoviePlayerTest, PicturesFillTheWindowInTimeAndTheSoundIsHeardAsWritten)
{
    const MovieSpec spec;
    const uint32_t id = OpenInWindow(Movie(spec));
    hp->captureSound = true;
    ASSERT_EQ(player.Play(id), MovieResult::Ok);
    const int32_t end = PlayThrough(id, 1500, 0, spec.frames, spec.fps);
    // 8 pictures at 10 a second, and as much sound.
    EXPECT_GE(end, 800);
    EXPECT_LE(end, 830);
    // std::mismatch reads as many samples from the second range as the first holds, so the mix
    // must be at least that long.
    ASSERT_GE(hp->mixedSound.size(), sound.size());
    const auto diff = std::mismatch(sound.begin(), sound.end(), hp->mixedSound.begin());
    // The message is built only on failure, when neither iterator is at its end and both can be
    // read.
    EXPECT_TRUE(diff.first == sound.end()) << "at " << (diff.first - sound.begin()) << ": " << *diff.first << " " << *diff.second << " of " << sound.size();
    // The last picture stays.
    EXPECT_TRUE(Near(hp->windowImage.Pixel(320, 100), TopColour(spec.frames - 1)));
    hp->Advance(1000);
    EXPECT_TRUE(Notifications(id).empty());
}

TEST_F(MoviePlayerTest, SeekToStartPlaysTheMovieAgainFromItsFirstPicture)
{
    MovieSpec spec;
    spec.frames = 4;
    const uint32_t id = OpenInWindow(Movie(spec));
    for (int round = 0; round < 3; ++round) {
        if (round) {
            // The first round starts where Open left the movie; the later ones follow an end and
            // have to go back first.
            ASSERT_EQ(player.SeekToStart(id), MovieResult::Ok);
        }
        // Emptied so that the comparison starts with the first sample of this round.
        hp->mixedSound.clear();
        hp->captureSound = true;
        ASSERT_EQ(player.Play(id), MovieResult::Ok);
        const int32_t end = PlayThrough(id, 1000, 0, spec.frames, spec.fps);
        EXPECT_GE(end, 400) << round;
        EXPECT_LE(end, 430) << round;
        ASSERT_GE(hp->mixedSound.size(), sound.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), hp->mixedSound.begin())) << round;
    }
}

TEST_F(MoviePlayerTest, StopHaltsWhereItIsAbortsTheEndAndPlayGoesOn)
{
    const MovieSpec spec;
    const uint32_t id = OpenInWindow(Movie(spec));
    ASSERT_EQ(player.Play(id), MovieResult::Ok);
    // -1 says that no end came in the first 300 of the movie's 800 ms.
    EXPECT_EQ(PlayThrough(id, 300, 0, 3, spec.fps), -1);
    ASSERT_EQ(player.Stop(id), MovieResult::Ok);
    EXPECT_EQ(Notifications(id), std::vector<int32_t>{platform::MCI_NOTIFY_ABORTED});
    // The clock runs on for two seconds, but a stopped movie neither moves nor reports.
    hp->Advance(2000);
    player.PresentFrames();
    EXPECT_TRUE(Notifications(id).empty());
    // The picture of 300 ms still shows; the play goes on from there and ends 500 ms later.
    EXPECT_TRUE(Near(hp->windowImage.Pixel(320, 100), TopColour(3)));
    ASSERT_EQ(player.Play(id), MovieResult::Ok);
    // Pictures 3 to 7 remain: 5 pictures of 100 ms, hence about 500 ms.
    const int32_t end = PlayThrough(id, 1000, 3, spec.frames - 3, spec.fps);
    EXPECT_GE(end, 490);
    EXPECT_LE(end, 530);
}

TEST_F(MoviePlayerTest, MovieWithoutSoundRunsOnTheSoundClockAndOneWithoutADeviceOnTheWallClock)
{
    MovieSpec spec;
    spec.sound = false;
    spec.frames = 5;
    const uint32_t id = OpenInWindow(Movie(spec));
    ASSERT_EQ(player.Play(id), MovieResult::Ok);
    // The file has no sound, but the virtual clock still paces it: 5 pictures end at 500 ms.
    const int32_t end = PlayThrough(id, 1000, 0, spec.frames, spec.fps);
    EXPECT_GE(end, 500);
    EXPECT_LE(end, 530);
    ASSERT_EQ(player.Close(id), MovieResult::Ok);

    // No sound output at all: real time paces the movie.
    hp->noSoundDevice = true;
    spec.frames = 3;
    const uint32_t quiet = OpenInWindow(Movie(spec, "Q.AVI"));
    ASSERT_EQ(player.Play(quiet), MovieResult::Ok);
    bool ended = false;
    // The virtual clock is not advanced here. A movie of 3 pictures lasts 300 ms and the loop
    // allows 5 s of real time; the end comes without PresentFrames being called.
    for (int i = 0; i < 500 && !ended; ++i) {
        ::usleep(10000);
        ended = !Notifications(quiet).empty();
    }
    EXPECT_TRUE(ended);
}

TEST_F(MoviePlayerTest, FilesThatDoNotHoldAPlayableMovieFailToOpen)
{
    const MovieSpec spec;
    const std::string good = Movie(spec);
    const std::string bytes = dir.Read("M.AVI");
    struct Row {
        const char* name;
        std::string content;
    };
    // The header row keeps 300 bytes of a good movie. The last row is a RIFF chunk whose size of 4
    // covers just the form type; its length of 12 is given because the literal holds zeros.
    const Row rows[] = {
        {"empty", ""},
        {"text", "this is no movie at all"},
        {"a WAV", MakeWav(WavSpec{})},
        {"only the header", bytes.substr(0, 300)},
        {"RIFF AVI with nothing", std::string("RIFF\x04\0\0\0AVI ", 12)},
    };
    for (const Row& row : rows) {
        dir.Write("BAD.AVI", row.content);
        uint32_t id = 0;
        EXPECT_EQ(player.Open("AVIVideo", (dir.Path() + "BAD.AVI").c_str(), id), MovieResult::CannotOpen) << row.name;
    }
    uint32_t id = 0;
    EXPECT_EQ(player.Open("AVIVideo", (dir.Path() + "NONE.AVI").c_str(), id), MovieResult::CannotOpen);
    EXPECT_EQ(player.Play(12345), MovieResult::InvalidDevice);
    // Failed opens leave no sound buffer behind.
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
}

TEST_F(MoviePlayerTest, DamagedMoviesPlayWhatTheyHoldAndEnd)
{
    const MovieSpec spec;
    Movie(spec);
    const std::string bytes = dir.Read("M.AVI");
    std::vector<std::string> damaged;
    for (size_t cut : {bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 7})
        damaged.push_back(bytes.substr(0, cut));
    std::string flipped = bytes;
    // XOR with a non-zero value changes each byte it touches. The first 400 bytes stay whole, and
    // from there every 97th is hit.
    for (size_t i = 400; i < flipped.size(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    // Taken before the flipped copy is added, so that i < cuts picks the shortened ones.
    const size_t cuts = damaged.size();
    damaged.push_back(flipped);
    for (size_t i = 0; i < damaged.size(); ++i) {
        dir.Write("D.AVI", damaged[i]);
        uint32_t id = 0;
        const MovieResult opened = player.Open("AVIVideo", (dir.Path() + "D.AVI").c_str(), id);
        // A cut movie plays what it holds; flipped bytes may or may not leave a movie.
        if (i < cuts) {
            EXPECT_EQ(opened, MovieResult::Ok) << i;
        }
        if (opened != MovieResult::Ok)
            continue;
        ASSERT_EQ(player.SetWindow(id), MovieResult::Ok);
        ASSERT_EQ(player.Play(id), MovieResult::Ok);
        bool ended = false;
        // This allows 3 s of virtual time for a movie that lasts 800 ms undamaged; any
        // notification counts as an end, successful or not.
        for (int t = 0; t < 300 && !ended; ++t) {
            hp->Advance(10);
            player.PresentFrames();
            ended = !Notifications(id).empty();
        }
        EXPECT_TRUE(ended) << i;
        ASSERT_EQ(player.Close(id), MovieResult::Ok);
    }
}

} // namespace
