/*
 * Answers file system requests by asking the member handlers from the last added to the first, so
 * a later member overrides an earlier one. Yes-or-no operations mostly stop at the first member
 * that answers true; size, date and type queries first find the member that holds the entry, and
 * enumeration asks all members. A successful open leaves the entry bound to the member that served
 * it, so content calls then bypass the chain. The member list is the only state, and the members
 * must outlive their use through it.
 */
#include "Runtime/Files/HandlerChain.h"

#include <cstring>

HandlerChain::HandlerChain()
{
}

HandlerChain::~HandlerChain()
{
}

void HandlerChain::Add(FileSystemHandler* handler)
{
    // Null is dropped here because the walks call through each member without a check.
    if (handler != nullptr)
        m_Members.push_back(handler);
}

namespace
{
// Asks members newest first; the first that answers true ends the walk.
template<class Members, class Fn>
bool AnyMember(const Members& members, Fn fn)
{
    // The index is tested before it is decremented, so an empty list ends at once and the body
    // never sees a wrapped index: with three members it sees 2, 1, 0.
    for (size_t i = members.size(); i-- > 0;)
    {
        if (fn(members[i]))
            return true;
    }
    return false;
}
}

FileSystemHandler* HandlerChain::FindMemberHolding(FileSystemEntry& entry)
{
    for (size_t i = m_Members.size(); i-- > 0;)
    {
        if (m_Members[i]->Exists(entry))
            return m_Members[i];
    }
    return nullptr;
}

bool HandlerChain::Open(FileSystemEntry& entry, FilePermission mode)
{
    for (size_t i = m_Members.size(); i-- > 0;)
    {
        // A member that fails may have bound the entry to itself; the next
        // one is asked with the chain's binding.
        entry.SetHandlers(this, this);
        FileAccessorHandler* contents = m_Members[i]->GetContents();
        if (contents != nullptr && contents->Open(entry, mode))
            return true;
    }
    // After a full failure the entry keeps whatever the last member asked, the oldest, left in it;
    // the binding is reset only before a try.
    return false;
}

uint64_t HandlerChain::Size(FileSystemEntry& entry)
{
    // Zero stands alike for an empty file, an entry no member holds and a member without a content
    // handler.
    FileSystemHandler* member = FindMemberHolding(entry);
    FileAccessorHandler* contents = member != nullptr ? member->GetContents() : nullptr;
    return contents != nullptr ? contents->Size(entry) : 0;
}

bool HandlerChain::HandlesPath(const char* path)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->HandlesPath(path); });
}

core_string HandlerChain::ToAbsolute(const char* path)
{
    for (size_t i = m_Members.size(); i-- > 0;)
    {
        // There is no failure result here, so a changed text counts as the answer; a member that
        // returns the path as it came passes the question on. The path must not be null, since
        // strcmp reads it.
        core_string result = m_Members[i]->ToAbsolute(path);
        if (std::strcmp(result.c_str(), path) != 0)
            return result;
    }
    return core_string(path);
}

bool HandlerChain::IsAbsolute(const char* path)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->IsAbsolute(path); });
}

void HandlerChain::BindEntry(FileSystemEntry& entry)
{
    entry.SetHandlers(this, this);
}

bool HandlerChain::GetParentDirectory(const char* path, core_string& outParent)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->GetParentDirectory(path, outParent); });
}

const char* HandlerChain::GetLastPathComponent(const char* path)
{
    for (size_t i = m_Members.size(); i-- > 0;)
    {
        if (const char* result = m_Members[i]->GetLastPathComponent(path))
            return result;
    }
    return nullptr;
}

bool HandlerChain::IsDirectory(FileSystemEntry& entry)
{
    // Asking the holder, not just any member, keeps an older member's directory from being
    // reported over a newer member's file of the same path.
    FileSystemHandler* member = FindMemberHolding(entry);
    return member != nullptr && member->IsDirectory(entry);
}

bool HandlerChain::IsSymLink(FileSystemEntry& entry)
{
    FileSystemHandler* member = FindMemberHolding(entry);
    return member != nullptr && member->IsSymLink(entry);
}

DateTime HandlerChain::LastModified(FileSystemEntry& entry)
{
    FileSystemHandler* member = FindMemberHolding(entry);
    return member != nullptr ? member->LastModified(entry) : DateTime();
}

bool HandlerChain::IsInUse(FileSystemEntry& entry)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->IsInUse(entry); });
}

bool HandlerChain::SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->SetFileFlags(entry, mask, values); });
}

bool HandlerChain::CreateFile(FileSystemEntry& entry)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->CreateFile(entry); });
}

bool HandlerChain::CreateDirectory(FileSystemEntry& entry)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->CreateDirectory(entry); });
}

bool HandlerChain::Delete(FileSystemEntry& entry, bool recursive)
{
    // The walk ends at the first success, so an older member that holds the same path still has it
    // afterwards.
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->Delete(entry, recursive); });
}

bool HandlerChain::ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->ResolveLink(entry, outTarget); });
}

bool HandlerChain::Lock(FileSystemEntry& entry, int operation)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->Lock(entry, operation); });
}

bool HandlerChain::Copy(FileSystemEntry& from, FileSystemEntry& to)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->Copy(from, to); });
}

bool HandlerChain::Move(FileSystemEntry& from, FileSystemEntry& to)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->Move(from, to); });
}

bool HandlerChain::Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                             void* userData, uint32_t filterFlags)
{
    bool any = false;
    for (size_t i = m_Members.size(); i-- > 0;)
    {
        // Records add up across members, so a path held by two of them can appear twice. One
        // success is enough for true, even when another member failed.
        if (m_Members[i]->Enumerate(directory, outRecords, recursive, userData, filterFlags))
            any = true;
    }
    return any;
}

bool HandlerChain::Exists(FileSystemEntry& entry)
{
    return AnyMember(m_Members, [&](FileSystemHandler* member) { return member->Exists(entry); });
}
