# The sales listing and the reports.
