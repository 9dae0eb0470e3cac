"""The Dask cluster that does the work: a running one reached through its scheduler, or an
embedded local cluster started for the command. One task per shard; a shard on workers'
own disks runs only on the workers that hold it. When a worker dies, Dask runs its tasks
again elsewhere; when no live worker can run a shard's task for the grace period, the run
stops and names the shards instead of giving a partial answer.
"""

import asyncio
from concurrent.futures import CancelledError
import logging
import os
import shutil
import tempfile
import time
import warnings

import cloudpickle
from distributed import Client, LocalCluster, wait

from . import loops, tasks
from .errors import Failure, GaveUp, NoScheduler

cloudpickle.register_pickle_by_value(tasks)
cloudpickle.register_pickle_by_value(loops)


def embedded_workers(workers):
    """Worker processes of the embedded cluster: one per four cores by default, each
    running one shard at a time with its share of the cores."""
    return workers or max(1, len(os.sched_getaffinity(0)) // 4)


class Cluster:
    def __init__(self, scheduler=None, workers=None, wait_seconds=10.0):
        warnings.filterwarnings("ignore", module=r"distributed(\.|$)")
        # Dask logs its own faults, with tracebacks, from its threads; the front-end tells
        # them itself, in one line (a lost scheduler is a Failure of the run).
        logging.disable(logging.CRITICAL)
        self.address = scheduler
        self.local = self.scratch = None
        self.wait_seconds = wait_seconds
        self.asked = None  # (when, the live workers)
        try:
            if scheduler:
                self.client = Client(scheduler, timeout=wait_seconds)
            else:
                self.scratch = tempfile.mkdtemp(prefix="veltrane-cluster-")
                self.local = LocalCluster(
                    n_workers=embedded_workers(workers), threads_per_worker=1, processes=True,
                    host="127.0.0.1", dashboard_address="127.0.0.1:0",
                    worker_dashboard_address="127.0.0.1:0", local_directory=self.scratch,
                    memory_limit=0, silence_logs=logging.CRITICAL)
                self.client = Client(self.local)
                self.address = self.local.scheduler_address
            # The workers' kept loops end with their worker.
            self.client.register_worker_plugin(loops.LoopsPlugin(), name=loops.LoopsPlugin.name)
        except (OSError, asyncio.TimeoutError) as e:
            self.close()
            raise NoScheduler(f"Could not reach the scheduler at {scheduler}: {e}")

    def close(self):
        if getattr(self, "client", None) is not None:
            self.client.close()
            self.client = None
        if self.local is not None:
            self.local.close()
            self.local = None
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None

    def workers(self):
        """The live workers: scheduler address -> (name, host, threads)."""
        info = self.client.scheduler_info().get("workers")
        if info is None:  # the client has lost its scheduler and holds nothing about it
            raise NoScheduler(f"Lost the scheduler at {self.address}")
        return {a: (str(w["name"]), w["host"], w["nthreads"]) for a, w in info.items()}

    def known_workers(self):
        """The live workers as workers() gives them, asked of the scheduler at most once a
        second (every query of a server needs them)."""
        now = time.monotonic()
        if self.asked is None or now - self.asked[0] >= 1.0:
            self.asked = (now, self.workers())
        return self.asked[1]

    def slots(self):
        """Tasks run at once per host: what a worker's veltrane divides the cores by."""
        per_host = {}
        for _, host, threads in self.known_workers().values():
            per_host[host] = per_host.get(host, 0) + threads
        return per_host

    def placed(self, k, holders):
        """The workers that job k may run on, and whether others may take it: a job that
        any worker may run goes by preference to the same one each time while the workers
        stay (its shard's loop lives there), and to another when that one is busy or gone;
        while no worker lives, to whichever comes."""
        if holders is not None:
            return holders, False
        addresses = sorted(self.known_workers())
        return ([addresses[k % len(addresses)]], True) if addresses else (None, False)

    def total_slots(self):
        return sum(self.slots().values())

    def run(self, function, jobs, on_done=None, gave_up=None):
        """Runs function(*args) for every (label, args, holders) job, where holders lists
        the workers (names or hosts) that may run it, None meaning any; returns the results
        in job order. on_done(k, result) is called as each job ends. Failure names the
        jobs that no live worker could run, and the jobs that raised, or the lost scheduler.
        When gave_up() turns true, the jobs are cancelled and GaveUp is raised."""
        futures = []
        try:
            futures = []
            for k, (_, args, holders) in enumerate(jobs):
                workers, others = self.placed(k, holders)
                futures.append(self.client.submit(function, *args, pure=False, workers=workers,
                                                  allow_other_workers=others))
            return self.results(futures, jobs, on_done, gave_up)
        except (OSError, asyncio.TimeoutError, CancelledError):
            # The connection to the scheduler is lost: Dask gives up on the futures once it
            # cannot connect again.
            raise NoScheduler(f"Lost the scheduler at {self.address}")
        except (Failure, GaveUp):
            raise
        except Exception as e:
            # While the client tries to reach a scheduler that has gone, Dask's calls fail in
            # ways of their own (a closed client, a future it no longer knows): the same loss.
            if self.client.status != "running":
                raise NoScheduler(f"Lost the scheduler at {self.address}") from e
            raise
        finally:
            try:
                self.client.cancel([f for f in futures if not f.done()])
            except (OSError, asyncio.TimeoutError):
                pass

    def results(self, futures, jobs, on_done, gave_up=None):
        """The jobs' results once every one has ended, as run() gives them."""
        results = [None] * len(jobs)
        failures = []
        unserved_since = {}
        pending = set(range(len(jobs)))
        while pending:
            if gave_up and gave_up():
                raise GaveUp()
            try:
                wait([futures[k] for k in pending], timeout=0.1)
            except (asyncio.TimeoutError, TimeoutError):
                pass
            for k in [k for k in pending if futures[k].done()]:
                pending.discard(k)
                if futures[k].status == "finished":
                    results[k] = futures[k].result()
                    if on_done:
                        on_done(k, results[k])
                else:
                    failures.append(f"{jobs[k][0]}: {futures[k].exception()!r}")
            # Once all have ended the scheduler need not be asked which workers live.
            unserved = self.unserved(jobs, pending, unserved_since) if pending else []
            if unserved:
                raise Failure("No live worker can read shard" +
                              ("s " if len(unserved) > 1 else " ") +
                              ", ".join(jobs[k][0] for k in unserved) +
                              "; the answer would be partial")
        if failures:
            raise Failure("\n".join(failures))
        return results

    def unserved(self, jobs, pending, since):
        """The pending jobs that no live worker has been able to run for the grace period."""
        live = self.workers().values()
        now = time.monotonic()
        for k in pending:
            holders = jobs[k][2]
            if any(holders is None or name in holders or host in holders
                   for name, host, _ in live):
                since.pop(k, None)
            else:
                since.setdefault(k, now)
        return sorted(k for k in pending if k in since and now - since[k] >= self.wait_seconds)
