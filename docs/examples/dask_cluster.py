"""
Batches on a Dask cluster
=========================

A package pickles, so a batch call runs on any worker: the states are split into chunks, each
chunk is one task (``pip install ".[dask]"``). This script is shown, not run, while the
documentation is built.
"""

import numpy as np

from brenvik import batch, data

if __name__ == "__main__":  # worker processes are started afresh and import this file
    from dask.distributed import Client, LocalCluster

    pp = data.package("acetone-methanol-water")
    rng = np.random.default_rng(0)
    z, T = rng.dirichlet([1, 1, 1], 100_000), np.linspace(320.0, 380.0, 100_000)
    with LocalCluster(n_workers=2, processes=True) as cluster, Client(cluster) as client:
        parts = client.gather([client.submit(batch.flash_tp, pp, zc, Tc, 101325.0)
                               for zc, Tc in zip(np.array_split(z, 8), np.array_split(T, 8))])
    beta = np.concatenate([p["beta"] for p in parts])
    print(f"{beta.size} flashes, {np.mean((beta > 0) & (beta < 1)):.1%} of them two-phase")
