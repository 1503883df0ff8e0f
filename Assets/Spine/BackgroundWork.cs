using System;
using VelmoEngine;

namespace KavoSalon
{
    // The game's one pool of background threads for small jobs (such as the
    // hair update). Its statics are touched from the main thread only; the
    // jobs run on the workers and must not touch engine objects.
    public static class BackgroundWork
    {
        static WorkerPool<object> pool;
        static int workerCount = 2;
        static int processorCount;

        public static int WorkerCount
        {
            get { return workerCount; }
            set
            {
                workerCount = value;
                if (pool != null)
                    pool.EnsureThreads(value);
            }
        }

        public static int ProcessorCount { get { return processorCount; } }
        public static bool HasPool { get { return pool != null; } }

        public static void Enqueue(GameCallback job)
        {
            if (pool == null)
                pool = new WorkerPool<object>(ChooseWorkerCount(SystemInfo.processorCount), RunJob);
            pool.Enqueue(job);
        }

        // One worker per processor, two at least.
        internal static int ChooseWorkerCount(int processors)
        {
            processorCount = processors;
            workerCount = Math.Max(processors, 2);
            return workerCount;
        }

        public static void Shutdown()
        {
            if (pool == null)
                return;
            pool.Stop();
            pool = null;
        }

        // A failing job is logged and its worker goes on with the next one.
        internal static void RunJob(object item)
        {
            try
            {
                ((GameCallback)item)();
            }
            catch (Exception error)
            {
                Debug.LogException(error);
            }
        }
    }
}
