#include "platform/io/output_rollback.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::io {
namespace {

// A file of its own, removed with it.
class ScratchFile {
  public:
    ScratchFile() {
        int fd = ::mkstemp(path_.data());
        EXPECT_GE(fd, 0);
        ::close(fd);
    }

    ~ScratchFile() { ::unlink(path_.c_str()); }

    const char* path() const { return path_.c_str(); }

    void set(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string path_ = "/tmp/output-rollback-XXXXXX";
};

void put(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A write begun at an offset, at the end of a file opened for append, and one committed: only
// an uncommitted write is taken back, to where it began, and the offset goes back with it.
TEST(OutputRollback, CutsAFileBackToWhereTheWriteBegan) {
    ScratchFile file;

    struct Case {
        const char* name;
        int flags;
        bool commit;
        std::string expected;
    };

    const Case cases[] = {
        {"at an offset", O_WRONLY | O_CREAT | O_TRUNC, false, "kept"},
        {"appended", O_WRONLY | O_CREAT | O_APPEND, false, "earlier mail"},
        {"committed", O_WRONLY | O_CREAT | O_TRUNC, true, "keptmessage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.set("earlier mail");
        int fd = ::open(file.path(), c.flags, 0600);
        ASSERT_GE(fd, 0);
        if ((c.flags & O_APPEND) == 0) {
            put(fd, "kept");
        }
        {
            OutputRollback rollback(fd);
            put(fd, "message");
            if (c.commit) {
                rollback.commit();
            }
            // The caller's descriptor may be closed before the rollback runs.
            ::close(fd);
        }
        EXPECT_EQ(file.text(), c.expected);
    }

    // The offset is put back too: the next write on the same descriptor follows what was kept.
    int fd = ::open(file.path(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    put(fd, "kept");
    {
        OutputRollback rollback(fd);
        put(fd, "message");
    }
    put(fd, "!");
    ::close(fd);
    EXPECT_EQ(file.text(), "kept!");
}

TEST(OutputRollback, LeavesWhatIsNoRegularFileAlone) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        OutputRollback rollback(fds[1]);
        put(fds[1], "message");
    }
    char buffer[16] = {};
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 7);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace platform::io
