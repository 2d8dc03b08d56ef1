// page loader
