/*
 * Exercises the logging library from start to finish. The fixture hands each case a temporary
 * folder; a typical case starts logging there with initLogging, writes records through the LOG
 * macros, calls shutdownLogging and reads the files back as text. Free helpers list the files in
 * order, match variable parts such as times by pattern, and cut single lines out of the text.
 * Logging state belongs to the whole process, so teardown restores it for the next case. Failed
 * checks end the process and therefore run as death tests.
 */
#include "base/logging.h"

#include "base/files/scoped_temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base {
namespace {

namespace fs = std::filesystem;

// Log file names begin with this stem. It is read from the running binary, so the expectations
// hold under whatever name the test is built.
std::string executableStem() {
  return fs::read_symlink("/proc/self/exe").stem().string();
}

// A file that cannot be opened reads as empty text, so it shows up as a missing record and not as
// an error here.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Throws when |folder| does not exist.
std::vector<fs::path> logFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".log")
      files.push_back(entry.path());
  }
  // The running number orders the files of one process.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    // For "app-20240101-101010.123.7.log" the stem ends in ".7", which gives 7. Comparing numbers
    // puts 10 after 9, which a comparison of names would not. A name without such a number throws.
    auto counter = [](const fs::path& p) { return std::stoi(p.stem().extension().string().substr(1)); };
    return counter(a) < counter(b);
  });
  return files;
}

// '#' matches one digit, '*' one or more digits, anything else itself.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  // |t| is the position in |text| reached so far. '*' takes all the digits it can and never gives
  // one back, so a digit straight after it in the pattern cannot match.
  size_t t = 0;
  for (char p : pattern) {
    auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (p == '#') {
      if (!isDigit(t))
        return false;
      ++t;
    } else if (p == '*') {
      if (!isDigit(t))
        return false;
      while (isDigit(t))
        ++t;
    } else {
      if (t >= text.size() || text[t] != p)
        return false;
      ++t;
    }
  }
  // Text left over after the pattern is a mismatch: "12:34" against "##:#" stops at 4 of 5
  // characters.
  return t == text.size();
}

// The whole line of |text| that contains |marker|.
std::string lineWith(const std::string& text, std::string_view marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos)
    return std::string();
  // The line starts after the newline before the marker, or at 0 on the first line.
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const size_t end = text.find('\n', at);
  // The line keeps its newline, which lets a pattern ending in "\n" prove that the record ends
  // there. In "a\nbc\n" the marker "c" gives begin 2, end 4 and so the 3 characters "bc\n".
  return text.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

// "file:line function]" of a record's line.
std::string statementOf(const std::string& line) {
  const size_t severity = line.find(' ', line.find(' ') + 1);
  const size_t file = line.find(' ', severity + 1);
  const size_t end = line.find("] ");
  if (file == std::string::npos || end == std::string::npos || end < file)
    return std::string();
  return line.substr(file + 1, end + 1 - (file + 1));
}

class LoggingTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = temp_.path();
    // LoggingSettings reads its level from either spelling, so a value from the calling shell
    // would change the defaults the tests rely on.
    unsetenv("RAVLIN_LOG_LEVEL");
    unsetenv("ravlin_log_level");
  }

  void TearDown() override {
    // Back to the starting state (file destination, no open file) for the
    // tests that follow.
    LoggingSettings settings;
    settings.log_dir = dir_ / "teardown";
    // This init replaces what the test left behind, such as the LOG_NONE destination of a case
    // that never shuts down; the shutdown then closes the file opened here.
    if (initLogging(settings))
      shutdownLogging();
  }

  // The level is set to info because the default, warning, would drop LOG(INFO) records.
  LoggingSettings settingsFor(const fs::path& folder) {
    LoggingSettings settings;
    settings.log_dir = folder;
    settings.min_log_level = LOG_INFO;
    return settings;
  }

  ScopedTempDir temp_;
  fs::path dir_;
};

TEST_F(LoggingTest, LinePrefixAndText) {
  ASSERT_TRUE(initLogging(settingsFor(dir_)));
  // An arbitrary value that must survive the next statement, conversions of the text included.
  errno = 42;
  // UTF-16 text is written as UTF-8, and a null UTF-16 pointer as the word nullptr.
  LOG(INFO) << "text " << 7 << ' ' << std::u16string(u"w\u00F6rld") << ' '
            << static_cast<const char16_t*>(nullptr) << u"!";
  // The LOG statement begins two lines up and its record carries that line number, so nothing may
  // be inserted between them.
  const int line = __LINE__ - 2;
  EXPECT_EQ(errno, 42);  // A log statement leaves errno alone.
  // PLOG_CODE is given its error code, while PLOG takes it from errno, which is why errno is set
  // right before that one.
  PLOG_CODE(WARNING, ENOENT) << "open";
  errno = EACCES;
  PLOG(ERROR) << "write";
  [] { LOG(INFO) << "from a lambda"; }();
  shutdownLogging();

  const std::vector<fs::path> files = logFiles(dir_);
  ASSERT_EQ(files.size(), 1u);
  // The running number may have any length, hence '*' where the date and time parts have fixed
  // widths.
  EXPECT_TRUE(matchesPattern(files[0].filename().string(),
                             executableStem() + "-########-######.###.*.log"))
      << files[0];

  const std::string text = readFile(files[0]);
  // The records are written on this thread, so its kernel thread id is the one to expect.
  const std::string prefix = "##:##:##.### " + std::to_string(gettid());
  // TEST_F builds the class name from the fixture and test names; renaming either means changing
  // this string.
  const std::string function =
      " base::{anonymous}::LoggingTest_LinePrefixAndText_Test::TestBody] ";
  EXPECT_TRUE(matchesPattern(lineWith(text, "] text"),
                             prefix + " I logging_unittest.cc:" + std::to_string(line) +
                                 function + "text 7 w\u00F6rld nullptr!\n"))
      << text;
  EXPECT_TRUE(matchesPattern(lineWith(text, "] open"), prefix + " W logging_unittest.cc:*" +
                                                          function +
                                                          "open: No such file or directory (2)\n"))
      << text;
  EXPECT_THAT(text, testing::HasSubstr("] write: Permission denied (13)\n"));
  // A lambda's record names the function around it.
  EXPECT_TRUE(matchesPattern(lineWith(text, "] from a lambda"),
                             prefix + " I logging_unittest.cc:*" + function + "from a lambda\n"))
      << text;
  // The level shown is the 0 of LOG_INFO from settingsFor. The last two lines come from starting
  // and stopping the log.
  for (const char* header : {"] Executable file: \"", "] Logging file: \"", "] Logging level: 0\n",
                             "] Debugger present: ", "] Little endian: Yes\n",
                             "] Logging started\n", "] Logging finished\n"}) {
    EXPECT_NE(text.find(header), std::string::npos) << header;
  }
}

TEST_F(LoggingTest, LevelFromEnvironment) {
  // Numbers beyond the range are clamped to 0 and 3. Text that is not a plain number, a leading
  // blank included, leaves the default of 1.
  struct Case {
    const char* name;
    const char* value;
    int level;
  } const cases[] = {
      {"RAVLIN_LOG_LEVEL", "0", 0},   {"RAVLIN_LOG_LEVEL", "7", 3},
      {"RAVLIN_LOG_LEVEL", "-2", 0},  {"RAVLIN_LOG_LEVEL", "abc", 1},
      {"RAVLIN_LOG_LEVEL", " 2", 1},  {"ravlin_log_level", "2", 2},
  };
  EXPECT_EQ(LoggingSettings().min_log_level, LOG_WARNING);
  for (const Case& c : cases) {
    ASSERT_EQ(setenv(c.name, c.value, 1), 0);
    EXPECT_EQ(LoggingSettings().min_log_level, c.level) << c.name << "=" << c.value;
    // Removed after each case, so that only the variable under test is set.
    unsetenv(c.name);
  }

  // The level decides what reaches the file.
  ASSERT_EQ(setenv("RAVLIN_LOG_LEVEL", "2", 1), 0);
  // The variable is read when the settings are constructed. It is removed before initLogging, so
  // the level 2 used below can only come from this object.
  LoggingSettings settings;
  settings.log_dir = dir_;
  unsetenv("RAVLIN_LOG_LEVEL");
  ASSERT_TRUE(initLogging(settings));
  // Counts how often a record's operands are evaluated; a statement below the level must not touch
  // it.
  int evaluated = 0;
  LOG(WARNING) << "warning " << ++evaluated;
  testing::internal::CaptureStderr();
  LOG(ERROR) << "error " << ++evaluated;
  const std::string err = testing::internal::GetCapturedStderr();
  shutdownLogging();

  EXPECT_EQ(evaluated, 1);  // The suppressed statement evaluated nothing.
  EXPECT_THAT(err, testing::HasSubstr("] error 1\n"));
  // at() throws when there is no file, which fails the test instead of reading past the end.
  const std::string text = readFile(logFiles(dir_).at(0));
  EXPECT_EQ(text.find("warning"), std::string::npos);
  EXPECT_THAT(text, testing::HasSubstr("] error 1\n"));
  EXPECT_EQ(text.find("Logging started"), std::string::npos);
}

// The level admits all three records, yet without a destination the first two are dropped
// unevaluated and only the error goes to standard error. Its increment is thus the first, and the
// text reads "seen 1".
TEST_F(LoggingTest, NoDestinationStillReportsErrors) {
  LoggingSettings settings = settingsFor(dir_);
  settings.destination = LOG_NONE;
  ASSERT_TRUE(initLogging(settings));
  int evaluated = 0;
  testing::internal::CaptureStderr();
  LOG(INFO) << ++evaluated;
  LOG(WARNING) << ++evaluated;
  LOG(ERROR) << "seen " << ++evaluated;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluated, 1);
  EXPECT_THAT(err, testing::HasSubstr("] seen 1\n"));
  EXPECT_TRUE(logFiles(dir_).empty());
}

TEST_F(LoggingTest, RotationAtSize) {
  LoggingSettings settings = settingsFor(dir_);
  settings.min_log_level = LOG_WARNING;
  // With its prefix a record takes a little over 100 bytes, so about three fill a file and twenty
  // records need more than the three files asserted.
  settings.max_log_file_size = 300;
  ASSERT_TRUE(initLogging(settings));
  for (int i = 0; i < 20; ++i)
    LOG(WARNING) << "record " << i;
  shutdownLogging();

  const std::vector<fs::path> files = logFiles(dir_);
  ASSERT_GE(files.size(), 3u);
  std::string all;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string text = readFile(files[i]);
    all += text;
    if (i + 1 < files.size()) {
      // A file ends with the line that first brought it to the limit.
      EXPECT_GE(text.size(), 300u);
      // The search starts before the final newline and finds the one that ends the line before.
      // With three lines of 116 bytes the size is 348 and the last line starts at 232: below the
      // limit before it, past it after.
      const size_t last_line = text.rfind('\n', text.size() - 2) + 1;
      EXPECT_LT(last_line, 300u);
    }
  }
  // No record is lost or written twice, and files are numbered one apart.
  for (int i = 0; i < 20; ++i) {
    // The newline keeps "record 1" from matching "record 10".
    const std::string needle = "] record " + std::to_string(i) + "\n";
    // Equal first and last positions rule out a second copy, but also hold when there is none, so
    // the next check is needed too.
    EXPECT_EQ(all.find(needle), all.rfind(needle)) << i;
    EXPECT_NE(all.find(needle), std::string::npos) << i;
  }
  auto counter = [](const fs::path& p) { return std::stoi(p.stem().extension().string().substr(1)); };
  for (size_t i = 1; i < files.size(); ++i)
    EXPECT_EQ(counter(files[i]), counter(files[i - 1]) + 1);
}

TEST_F(LoggingTest, FailedRotationRetriesAtNextRecord) {
  const fs::path logs = dir_ / "logs";
  const fs::path moved = dir_ / "moved";
  LoggingSettings settings = settingsFor(logs);
  settings.min_log_level = LOG_WARNING;
  settings.max_log_file_size = 100;
  ASSERT_TRUE(initLogging(settings));
  // This record alone passes the limit of 100. The new file is opened only by the following
  // record, so a single file is moved away below.
  LOG(WARNING) << std::string(120, 'x');

  // Make the log folder unusable: a plain file stands where it was.
  fs::rename(logs, moved);
  // An open file stays usable when its folder is renamed, so the next two records can still go to
  // the old file, now under |moved|.
  std::ofstream(logs) << "not a folder";
  testing::internal::CaptureStderr();
  LOG(WARNING) << "kept 1";
  LOG(WARNING) << "kept 2";
  const std::string err = testing::internal::GetCapturedStderr();
  // Said once, not at every record.
  EXPECT_THAT(err, testing::HasSubstr("Cannot open a new log file"));
  EXPECT_EQ(err.find("Cannot open"), err.rfind("Cannot open"));

  // With the path free again, the next record can make the folder anew and complete the rotation
  // that was due.
  fs::remove(logs);
  LOG(WARNING) << "rotated";
  shutdownLogging();

  const std::vector<fs::path> old_files = logFiles(moved);
  ASSERT_EQ(old_files.size(), 1u);
  const std::string old_text = readFile(old_files[0]);
  EXPECT_THAT(old_text, testing::HasSubstr("] kept 1\n"));
  EXPECT_THAT(old_text, testing::HasSubstr("] kept 2\n"));

  const std::vector<fs::path> new_files = logFiles(logs);
  ASSERT_EQ(new_files.size(), 1u);
  EXPECT_THAT(readFile(new_files[0]), testing::HasSubstr("] rotated\n"));
}

TEST_F(LoggingTest, CleanUpRemovesOnlyOwnOldFiles) {
  const auto now = fs::file_time_type::clock::now();
  // Age is set through the write time. The old and the young file carry the same date in their
  // names, so the one that stays shows that the name's date does not decide.
  auto create = [&](const std::string& name, std::chrono::hours age) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "old";
    fs::last_write_time(path, now - age);
    return path;
  };
  const std::string stem = executableStem();
  // Fifteen and thirteen days lie on either side of the age limit.
  const fs::path own_old = create(stem + "-20240101-101010.123.0.log", std::chrono::hours(15 * 24));
  const fs::path own_young = create(stem + "-20240101-101010.124.1.log", std::chrono::hours(13 * 24));
  const fs::path foreign_log = create("other-20240101-101010.123.0.log", std::chrono::hours(15 * 24));
  const fs::path foreign = create("notes.txt", std::chrono::hours(15 * 24));
  // Has the right stem but not the full date, time and number, so it does not count as a log file
  // of this program.
  const fs::path lookalike = create(stem + "-2024.log", std::chrono::hours(15 * 24));
  // The name fits in full and the age is past the limit, but it is a folder and must stay.
  const fs::path folder = dir_ / (stem + "-20240101-101010.125.2.log");
  fs::create_directory(folder);
  fs::last_write_time(folder, now - std::chrono::hours(15 * 24));

  LoggingSettings settings = settingsFor(dir_);
  settings.min_log_level = LOG_WARNING;
  // Starting the log is what triggers the removal; no record is written.
  ASSERT_TRUE(initLogging(settings));
  shutdownLogging();

  EXPECT_FALSE(fs::exists(own_old));
  EXPECT_TRUE(fs::exists(own_young));
  EXPECT_TRUE(fs::exists(foreign_log));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(LoggingTest, RepeatedRecordsOfOneStatementAreSummarised) {
  // At every level, with no new record earned before the end: the summary comes then.
  for (LoggingSeverity level : {LOG_INFO, LOG_WARNING, LOG_ERROR}) {
    SCOPED_TRACE(level);
    const fs::path folder = dir_ / std::to_string(level);
    LoggingSettings settings = settingsFor(folder);
    settings.min_log_level = level;
    settings.max_records_per_site = 5;
    // With an hour between earned records none is earned during the test: 5 of 100 are written and
    // 95 are counted.
    settings.records_interval = std::chrono::hours(1);
    ASSERT_TRUE(initLogging(settings));
    testing::internal::CaptureStderr();
    // LOG takes its severity as a bare word, so each level needs a statement of its own, and with
    // it a separate count.
    for (int i = 0; i < 100; ++i) {
      if (level == LOG_INFO)
        LOG(INFO) << "flood " << i;
      else if (level == LOG_WARNING)
        LOG(WARNING) << "flood " << i;
      else
        LOG(ERROR) << "flood " << i;
    }
    // Another statement has a budget of its own.
    for (int i = 0; i < 3; ++i)
      LOG(ERROR) << "other " << i;
    // The shutdown writes the pending summary, so the capture has to end after it.
    shutdownLogging();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::vector<fs::path> files = logFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files[0]);
    for (int i = 0; i < 100; ++i) {
      const std::string needle = "] flood " + std::to_string(i) + "\n";
      EXPECT_EQ(text.find(needle) != std::string::npos, i < 5) << i;
    }
    // The same statement runs in all three rounds, nine records against a budget of five, so these
    // checks also need the budget to start afresh with each log.
    for (int i = 0; i < 3; ++i)
      EXPECT_THAT(text, testing::HasSubstr("] other " + std::to_string(i) + "\n"));
    const std::string summary = lineWith(text, "95 more record(s) of this statement left out");
    EXPECT_FALSE(summary.empty());
    // The summary names the statement as its records do.
    EXPECT_EQ(statementOf(summary), statementOf(lineWith(text, "] flood 0\n")));
    // Errors reach standard error the same way.
    if (level == LOG_ERROR) {
      EXPECT_THAT(err, testing::HasSubstr("95 more record(s) of this statement left out"));
      EXPECT_EQ(err.find("] flood 5\n"), std::string::npos);
    }
  }
}

TEST_F(LoggingTest, SummaryComesBeforeTheNextRecordAllowed) {
  LoggingSettings settings = settingsFor(dir_);
  settings.max_records_per_site = 2;
  settings.records_interval = std::chrono::milliseconds(50);
  ASSERT_TRUE(initLogging(settings));
  const std::vector<fs::path> files = logFiles(dir_);
  ASSERT_EQ(files.size(), 1u);

  // A steady stream of one statement: past its burst, records are left out until another is
  // earned, and that one comes right after a line with the count.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int written = 0;
  while (readFile(files[0]).find("of this statement left out") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    // |written| has to grow for left-out records as well, unlike for records below the level; the
    // last check depends on it.
    LOG(INFO) << "tick " << written++;
  }
  // Read before the shutdown, whose closing lines would follow the last tick.
  const std::string text = readFile(files[0]);
  shutdownLogging();
  EXPECT_THAT(text, testing::HasSubstr("] tick 0\n"));
  EXPECT_THAT(text, testing::HasSubstr("] tick 1\n"));
  EXPECT_EQ(text.find("] tick 2\n"), std::string::npos);
  const size_t summary = text.find("of this statement left out");
  ASSERT_NE(summary, std::string::npos);
  const std::string next = text.substr(text.find('\n', summary) + 1);
  EXPECT_EQ(statementOf(next), statementOf(lineWith(text, "] tick 0\n")));
  // The summary and the record after it come from the same LOG call, and the loop stops once it
  // sees them, so that record is the last line.
  EXPECT_THAT(next, testing::ContainsRegex("^[^\n]*\\] tick [0-9]+\n$"));
  // The count stands right after the "] " that ends the summary's prefix. If 40 records were left
  // out, they were ticks 2 to 41 and the next one written is 42, which is 2 + 40.
  const int left_out = std::stoi(text.substr(text.rfind("] ", summary) + 2));
  EXPECT_EQ(std::stoi(next.substr(next.find("] tick ") + 7)), 2 + left_out);
}

TEST_F(LoggingTest, FolderSizeCapRemovesOldestOwnFiles) {
  // Young files, so that only the size cap removes any, the older the sooner.
  const auto now = fs::file_time_type::clock::now();
  const std::string stem = executableStem();
  std::vector<fs::path> own;
  for (int i = 0; i < 6; ++i) {
    const fs::path path = dir_ / (stem + "-20240101-10101" + std::to_string(i) + ".123." +
                                  std::to_string(i) + ".log");
    std::ofstream(path) << std::string(1000, 'x');
    // File 0 is 60 minutes old and file 5 is 55, so a higher index means a younger file.
    fs::last_write_time(path, now - std::chrono::minutes(60 - i));
    own.push_back(path);
  }
  // Older than the others and larger than the whole cap: it must be neither removed nor counted,
  // or no file of the program's own would fit.
  const fs::path foreign = dir_ / "other-20240101-101010.123.0.log";
  std::ofstream(foreign) << std::string(10000, 'x');
  fs::last_write_time(foreign, now - std::chrono::hours(2));

  LoggingSettings settings = settingsFor(dir_);
  settings.min_log_level = LOG_WARNING;
  // Three files of 1000 bytes fit into 3500 and a fourth does not, so files 3 to 5 stay.
  settings.max_log_folder_size = 3500;
  settings.max_log_file_size = 400;
  settings.max_records_per_site = 0;
  ASSERT_TRUE(initLogging(settings));

  // Opening the new file leaves the newest that fit beside it.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(fs::exists(own[i]), i >= 3) << i;
  EXPECT_TRUE(fs::exists(foreign));

  // Rotations keep the folder within the cap however much is written.
  for (int i = 0; i < 200; ++i)
    LOG(WARNING) << "record " << i << " " << std::string(40, 'y');
  uintmax_t total = 0;
  for (const fs::path& path : logFiles(dir_)) {
    if (path.filename().string().starts_with(stem + "-"))
      total += fs::file_size(path);
  }
  // The file in use may come on top of the cap, with some room for its last line: 3500 + 400 + 100
  // allows 4000 bytes.
  EXPECT_LE(total, settings.max_log_folder_size + settings.max_log_file_size + 100);
  EXPECT_TRUE(fs::exists(foreign));
  shutdownLogging();
}

TEST_F(LoggingTest, InitFailsWhenFolderCannotBeMade) {
  // A plain file cannot be the parent of a folder, so creation fails whatever rights the test runs
  // with.
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(initLogging(settingsFor(dir_ / "file" / "logs")));
}

// The passing checks need no expectation: a false one would end the test process.
TEST(LoggingCheckTest, CheckOpString) {
  EXPECT_EQ(*makeCheckOpString(5, 1, "ret == 1"), "ret == 1 (5 vs. 1)");
  // Mixed signedness compares values, not converted bits.
  CHECK_LT(-1, 1u);
  CHECK_EQ(size_t{3}, 3);
  CHECK(true) << "never";
  DCHECK_GE(2, 1);
}

TEST(LoggingDeathTest, FailedChecksEndTheProcess) {
  // This style runs the binary anew for each death test instead of continuing in a forked copy,
  // which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int ret = 5;
  // A comparison reports both values; the plain CHECK below reports only its expression, followed
  // by the streamed text.
  EXPECT_DEATH(CHECK_EQ(ret, 1), "F logging_unittest.cc:[0-9]+ .*\\] Check failed: ret == 1 \\(5 vs. 1\\)");
  EXPECT_DEATH(CHECK(ret == 1) << "extra", "Check failed: ret == 1. extra");
  EXPECT_DEATH(LOG(FATAL) << "fatal text", "fatal text");
#if DCHECK_IS_ON()
  EXPECT_DEATH(NOTREACHED(), "Check failed: false. ");
#endif
}

}  // namespace
}  // namespace base
