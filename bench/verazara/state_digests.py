"""One SHA-256 digest over the final states of seeded random programs, to check
that two builds of the simulation core (another compiler flag, vector target or
thread count) give the same bytes. Print it under each build and compare:

    OMP_NUM_THREADS=1 PYTHONPATH=. /usr/bin/python3 bench/verazara/state_digests.py
    OMP_NUM_THREADS=4 PYTHONPATH=. /usr/bin/python3 bench/verazara/state_digests.py

The programs mix every gate kind with controls, daggers and reflections, on
states small enough for the calling thread and large enough for the team, and
noisy density matrices of both sizes.
"""

import hashlib
import random
import sys

import verazara as vz

SEED = int(sys.argv[1]) if len(sys.argv) > 1 else 2024
PROGRAMS = 24
GATES = 30
ONE_QUBIT_FIXED = (vz.H, vz.X, vz.Y, vz.Z, vz.S, vz.T)
ONE_QUBIT_ANGLE = (vz.RX, vz.RY, vz.RZ, vz.U1)
TWO_QUBIT_FIXED = (vz.CNOT, vz.CZ, vz.SWAP)


def random_gate(rng, q):
    kind = rng.randrange(6)
    a, b = rng.sample(q, 2)
    angle = rng.uniform(-4.0, 4.0)
    if kind == 0:
        gate = rng.choice(ONE_QUBIT_FIXED)(a)
    elif kind == 1:
        gate = rng.choice(ONE_QUBIT_ANGLE)(a, angle)
    elif kind == 2:
        gate = vz.U3(a, angle, rng.uniform(-4, 4), rng.uniform(-4, 4)) if rng.random() < 0.5 \
            else vz.U2(a, angle, rng.uniform(-4, 4))
    elif kind == 3:
        gate = rng.choice(TWO_QUBIT_FIXED)(a, b)
    elif kind == 4:
        gate = vz.RXX(a, b, angle)
    else:
        return vz.amplitude_encode([a, b], [rng.uniform(-1, 1) for _ in range(4)])
    if rng.random() < 0.3:
        gate = gate.dagger()
    if rng.random() < 0.3:
        free = [x for x in q if x not in gate.qubits]
        gate = gate.control(rng.sample(free, rng.randint(1, min(2, len(free)))))
    return gate


def random_program(rng, q):
    prog = vz.QProg()
    for _ in range(GATES):
        prog << random_gate(rng, q)
    return prog


def state_bytes(machine_class, width, rng, noisy):
    m = machine_class()
    m.init_qvm()
    q = m.qAlloc_many(width)
    if noisy:
        for model, gates in ((vz.NoiseModel.DEPOLARIZING_KRAUS_OPERATOR, ["H", "RX"]),
                             (vz.NoiseModel.DAMPING_KRAUS_OPERATOR, ["CNOT"]),
                             (vz.NoiseModel.DEPHASING_KRAUS_OPERATOR, "RY")):
            m.set_noise_model(model, gates, rng.uniform(0.01, 0.2))
    m.prob_run_list(random_program(rng, q), [])
    return (m.get_density_matrix() if noisy else m.get_qstate()).tobytes()


def main():
    rng = random.Random(SEED)
    digest = hashlib.sha256()
    for k in range(PROGRAMS):
        digest.update(state_bytes(vz.CPUQVM, 5 if k % 2 else 17, rng, False))
        digest.update(state_bytes(vz.NoiseQVM, 4 if k % 2 else 9, rng, True))
    print(digest.hexdigest())


if __name__ == "__main__":
    main()
