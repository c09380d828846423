"""Utilities: geodesy, the agent link, flight records and the live view."""
