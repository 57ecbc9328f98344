"""Doubles of the outside circuit kits (qiskit- and cirq-shaped objects), written from
what the adapters call on them; they compute with small NumPy state vectors."""
