#pragma once
// Mutex is recursive: a thread that holds it may lock it again and must unlock
// as often. NonRecursiveMutex is for locks never taken twice by one thread
// (locking it again deadlocks; TryLock answers false). Both are usually held
// through their AutoLock.
#include <pthread.h>

class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock(); // true when the lock was taken

    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};

class NonRecursiveMutex
{
public:
    NonRecursiveMutex();
    ~NonRecursiveMutex();
    NonRecursiveMutex(const NonRecursiveMutex&) = delete;
    NonRecursiveMutex& operator=(const NonRecursiveMutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock(); // true when the lock was taken; false while any thread holds it

    class AutoLock
    {
    public:
        explicit AutoLock(NonRecursiveMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        NonRecursiveMutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};
