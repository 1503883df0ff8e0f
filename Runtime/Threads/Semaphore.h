#pragma once
// Counting semaphore starting at 0, no maximum. A signal given before anybody
// waits is kept.
#include <semaphore.h>

class Semaphore
{
public:
    Semaphore() { Create(); }
    ~Semaphore() { Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Create();
    void Destroy();
    void WaitForSignal();
    // Waits at most the given time; true when signalled.
    bool WaitForSignal(int timeoutMilliseconds);
    void Signal();
    void Reset();

private:
    sem_t m_Semaphore;
    bool m_Created = false;
};
