"""zazezad: hybrid quantum-classical machine learning over a native tensor engine."""
