using System.Runtime.CompilerServices;

// The game tests drive the spine's dispatchers directly and run components as outside play.
[assembly: InternalsVisibleTo("SalonGameTests")]
