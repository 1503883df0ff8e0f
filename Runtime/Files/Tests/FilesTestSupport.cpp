/*
 * Stores a whole text through the handler the path resolves to, checking that each step succeeds
 * and no byte is dropped.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"

#include "Runtime/Files/FileAccessor.h"

void FilesTest::WriteThroughFileSystem(const char* path, const std::string& text)
{
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(path, kWritePermission)) << path;
    uint64_t written = 0;
    ASSERT_TRUE(accessor.Write(text.size(), text.data(), &written));
    ASSERT_EQ(written, text.size());
    ASSERT_TRUE(accessor.Close());
}
