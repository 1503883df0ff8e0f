#include "Platform/UIKit/PropertyListFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string Describe(const char* step, const std::string& path, int error)
{
    return std::string(step) + " \"" + path + "\": " + std::strerror(error);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}

PropertyListReadResult ReadPropertyListDictionary(const std::string& path, plist_t& outRoot, std::string& outError)
{
    outRoot = nullptr;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 && errno == ENOENT)
    {
        outRoot = plist_new_dict();
        return PropertyListReadResult::Missing;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        outRoot = plist_new_dict();
        outError = Describe("cannot open", path, errno);
        return PropertyListReadResult::Broken;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    if (!bytes.empty() && bytes.size() < UINT32_MAX)
        plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
    {
        if (root != nullptr)
            plist_free(root);
        outRoot = plist_new_dict();
        outError = "\"" + path + "\" is no property-list dictionary";
        return PropertyListReadResult::Broken;
    }
    outRoot = root;
    return PropertyListReadResult::Read;
}

bool WritePropertyListAtomically(const std::string& path, plist_t root, std::string& outError)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (xml == nullptr)
    {
        outError = "cannot encode the property list for \"" + path + "\"";
        return false;
    }

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
    {
        outError = Describe("cannot create a temporary file beside", path, errno);
        plist_to_xml_free(xml);
        return false;
    }
    bool ok = WriteAll(fd, xml, length);
    int error = errno;
    const char* step = "cannot write";
    plist_to_xml_free(xml);
    if (ok && fchmod(fd, 0600) != 0)
    {
        ok = false;
        error = errno;
        step = "cannot set the mode of";
    }
    if (ok && fsync(fd) != 0)
    {
        ok = false;
        error = errno;
        step = "cannot flush";
    }
    if (close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
        step = "cannot close";
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0)
    {
        ok = false;
        error = errno;
        step = "cannot replace";
    }
    if (!ok)
    {
        unlink(temporary.c_str());
        outError = Describe(step, path, error);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0)
    {
        fsync(folder);
        close(folder);
    }
    return true;
}
