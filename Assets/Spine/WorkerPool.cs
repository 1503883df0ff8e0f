using System;
using System.Collections.Generic;
using System.Threading;
using VelmoEngine;

namespace KavoSalon
{
    // Background threads taking items from one queue; a null item ends a
    // thread. The handler runs on the workers without the lock.
    public class WorkerPool<T> where T : class
    {
        const string kThreadNamePrefix = "SalonWorker ";

        readonly object lockObject = new object();
        List<Thread> threads;
        readonly Queue<T> queue = new Queue<T>();
        readonly Action<T> handler;

        public WorkerPool(int count, Action<T> handler)
        {
            this.handler = handler;
            threads = new List<Thread>(count);
            StartThreads(count);
        }

        void StartThreads(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                var thread = new Thread(WorkerLoop);
                thread.IsBackground = true;
                thread.Name = kThreadNamePrefix + threads.Count;
                threads.Add(thread);
                thread.Start();
            }
        }

        public void Enqueue(T item)
        {
            lock (lockObject)
            {
                queue.Enqueue(item);
                Monitor.Pulse(lockObject);
            }
        }

        void WorkerLoop()
        {
            while (true)
            {
                T item;
                lock (lockObject)
                {
                    while (queue.Count == 0)
                        Monitor.Wait(lockObject);
                    item = queue.Dequeue();
                }
                if (item == null)
                    return;
                handler(item);
            }
        }

        // Ends every thread once it has finished its current item and waits
        // for each; the pool then has no threads.
        public void Stop()
        {
            for (int i = 0; i < threads.Count; ++i)
                Enqueue(null);
            for (int i = 0; i < threads.Count; ++i)
                threads[i].Join();
            threads = new List<Thread>();
        }

        // Brings the pool to the requested number of threads (at least one).
        public void EnsureThreads(int requested)
        {
            int target = Math.Max(requested, 1);
            if (threads.Count == target)
                return;
            if (threads.Count < target)
            {
                StartThreads(target - threads.Count);
                return;
            }
            Stop();
            StartThreads(target);
        }

        // The thread count a pool is usually made with: one per processor, two at least.
        public static int DefaultThreadCount
        {
            get { return Math.Max(SystemInfo.processorCount, 2); }
        }

        public bool IsRunning { get { return threads.Count > 0; } }
        public bool HasWork { get { return queue.Count > 0; } }
        public int ThreadCount { get { return threads.Count; } }
        public int QueuedCount { get { return queue.Count; } }
    }
}
