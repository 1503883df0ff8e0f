#pragma once
// User defaults: a dictionary of small values kept in memory and persisted as
// a property list file. Synchronize writes the whole dictionary atomically:
// into a temporary file beside the target, flushed to the disk, then renamed
// over it, so a crash or a full disk never leaves a half-written file and the
// previous one survives any failure. Entries of kinds this class does not
// set (data, dates, arrays, dictionaries) are kept as they were read.
// Thread-safe.
#include <cstdint>
#include <mutex>
#include <string>

class NSUserDefaults
{
public:
    enum class Kind
    {
        None,
        Integer,
        Real,
        Boolean,
        String,
        Other,
    };
    struct Value
    {
        Kind kind = Kind::None;
        int64_t integer = 0;
        double real = 0.0;
        bool boolean = false;
        std::string text;
    };

    // Reads the file when it exists, after removing the temporary files a
    // killed write left beside it. A file that is no property-list dictionary
    // (or no regular file, or over the property-list bounds of size and
    // nesting) is set aside as "<file>.broken" and the defaults start empty.
    // A copy already there is kept: the next goes to "<file>.broken-2" and on,
    // up to kMaxBrokenCopies, the last of which is then replaced.
    static constexpr int kMaxBrokenCopies = 20;
    explicit NSUserDefaults(std::string filePath);
    ~NSUserDefaults();
    NSUserDefaults(const NSUserDefaults&) = delete;
    NSUserDefaults& operator=(const NSUserDefaults&) = delete;

    // The process-wide instance over the file set with SetStandardFilePath
    // (before first use); without one, a defaults that only lives in memory.
    static NSUserDefaults& StandardUserDefaults();
    static void SetStandardFilePath(const std::string& filePath);
    // Drops the standard instance (tests; the next call makes a new one).
    static void ResetStandardUserDefaults();

    Value ValueForKey(const std::string& key) const;
    bool HasKey(const std::string& key) const;
    void SetInteger(const std::string& key, int64_t value);
    void SetReal(const std::string& key, double value);
    void SetBool(const std::string& key, bool value);
    void SetString(const std::string& key, const std::string& value);

    // Writes the dictionary when it changed since the last good write. False
    // when the write failed (the reason in LastError); the file then holds the
    // previous contents and the changes stay pending for the next call.
    bool Synchronize();
    const std::string& FilePath() const { return m_Path; }
    std::string LastError() const;

private:
    void Set(const std::string& key, void* node);

    mutable std::mutex m_Mutex;
    std::string m_Path; // empty: memory only
    void* m_Root;       // plist_t dictionary
    bool m_Dirty = false;
    std::string m_Error;
};
