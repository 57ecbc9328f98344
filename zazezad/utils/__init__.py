"""Utilities of the package: initialisers, parameter files and layer helpers."""
