"""The variational-circuit simulator."""
