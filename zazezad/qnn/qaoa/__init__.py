"""The QAOA MaxCut solver."""
