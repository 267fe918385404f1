"""Spreading a grid of states over worker processes: the package travels by pickling, and each
way gives the serial answers bit for bit."""

import concurrent.futures
import pickle

import numpy as np
import pytest

from brenvik import batch
from brenvik import thermodynamic as td

P_ATM = 101325.0
KEYS = ("beta", "x", "y", "H", "S", "iterations", "T", "P")


@pytest.fixture(scope="module")
def states():
    rng = np.random.default_rng(13)
    z = rng.dirichlet(np.ones(3), 400)
    T = rng.uniform(320.0, 380.0, 400)
    return z, T


def chunks(z, T, k):
    return [(zc, Tc) for zc, Tc in zip(np.array_split(z, k), np.array_split(T, k))]


def joined(parts):
    return {key: np.concatenate([p[key] for p in parts]) for key in KEYS + ("status",)}


def assert_serial(pp, z, T, r):
    serial = batch.flash_tp(pp, z, T, P_ATM)
    for key in KEYS + ("status",):
        np.testing.assert_array_equal(r[key], serial[key], err_msg=key)
    for k in range(0, len(T), 40):
        s = td.flash_tp(pp, z[k], T[k], P_ATM)
        for key in KEYS:
            np.testing.assert_array_equal(r[key][k], s[key], err_msg=key)


def test_package_pickles_with_its_answers(nrtl_ternary, states):
    z, T = states
    copy = pickle.loads(pickle.dumps(nrtl_ternary))
    assert repr(copy) == repr(nrtl_ternary)
    r = batch.flash_tp(copy, z, T, P_ATM)
    assert_serial(nrtl_ternary, z, T, r)


def test_process_pool(nrtl_ternary, states):
    z, T = states
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        futures = [pool.submit(batch.flash_tp, nrtl_ternary, zc, Tc, P_ATM) for zc, Tc in chunks(z, T, 4)]
        parts = [f.result(timeout=120) for f in futures]
    assert_serial(nrtl_ternary, z, T, joined(parts))


def test_dask_local_cluster(nrtl_ternary, states):
    distributed = pytest.importorskip("distributed", reason="the Dask example needs dask.distributed (the dask extra)")
    z, T = states
    # two worker processes, scheduler, workers and dashboard on loopback (free ports); shut down
    # when the block ends
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", silence_logs=50, timeout=120) as cluster:
        with distributed.Client(cluster, timeout=120) as client:
            workers = client.scheduler_info()["workers"]
            assert len(workers) == 2
            assert all(w.startswith("tcp://127.0.0.1:") for w in workers), list(workers)
            pkg = client.scatter(nrtl_ternary, broadcast=True)
            futures = [client.submit(batch.flash_tp, pkg, zc, Tc, P_ATM, pure=False)
                       for zc, Tc in chunks(z, T, 4)]
            parts = client.gather(futures, errors="raise")
    assert_serial(nrtl_ternary, z, T, joined(parts))
