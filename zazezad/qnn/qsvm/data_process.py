"""Input preparation for the quantum kernel."""
import numpy as np

__all__ = ["input_normalize"]


def input_normalize(data):
    """Rows divided by their L2 norm (zero rows unchanged), and the norms."""
    rows = np.array(data, dtype=float)
    norms = np.linalg.norm(rows, axis=1)
    safe = np.where(norms == 0, 1.0, norms)
    return rows / safe[:, None], norms
