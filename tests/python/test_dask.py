"""The route beyond one machine: a Dask cluster (here two worker processes on
this machine, loopback only) analyses map files with the module, and the
results that come back to the client hold the bits of the direct calls."""
import numpy as np
import pytest

import vorlan4

import dask.bag
import distributed

ARRAYS = ("eigenvalues", "ratios", "cumulative", "loadings", "scores", "shares", "means", "sd")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=50)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


@pytest.fixture(scope="module")
def archive(generate_maps, tmp_path_factory):
    import subprocess
    folder = tmp_path_factory.mktemp("archive")
    paths = []
    for seed in range(1, 13):
        path = folder / f"s{seed}.txt"
        subprocess.run([generate_maps, "--kind", "at", "--records", "200", "--seed", str(seed),
                        "--layout", "one-line", "--output", str(path)], check=True)
        paths.append(str(path))
    return paths


def test_client_map_brings_back_the_bits_of_direct_calls(client, archive, tmp_path):
    futures = client.map(vorlan4.analyse, archive + [str(tmp_path / "gone.txt")])
    results = client.gather(futures[:-1])
    for result, path in zip(results, archive):
        direct = vorlan4.analyse(path)
        assert result.path == path
        for attribute in ARRAYS:
            np.testing.assert_array_equal(getattr(result, attribute).view(np.uint32),
                                          getattr(direct, attribute).view(np.uint32))
    # a failure on a worker is the same exception in the client
    with pytest.raises(vorlan4.MapFileNotFoundError) as raised:
        futures[-1].result()
    assert raised.value.number == 29


def test_the_documented_recipe(client, archive):
    # as docs/python.md shows it: the mean contribution ratios of an archive,
    # summed on the workers and aggregated on the client
    bag = dask.bag.from_sequence(archive, npartitions=4).map(vorlan4.analyse)
    total, count = bag.map(lambda r: (r.ratios.astype(np.float64), 1)).fold(
        lambda a, b: (a[0] + b[0], a[1] + b[1])).compute()
    mean_ratios = total / count
    direct = [vorlan4.analyse(p).ratios.astype(np.float64) for p in archive]
    assert count == len(archive)
    np.testing.assert_allclose(mean_ratios, np.mean(direct, axis=0), rtol=1e-12)
