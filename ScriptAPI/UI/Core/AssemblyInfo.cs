using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("VelmoEngineUITests")]
